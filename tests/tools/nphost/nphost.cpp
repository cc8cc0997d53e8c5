/*
 * Plays the browser for a plug-in library: it loads the DLL, exchanges function tables with it and
 * offers it counted memory and real windows. Browser::Start passes the plug-in a table whose
 * memory entries lead to the allocator here, so plug-in allocations show up in Memory(). Each
 * HostWindow is a child of one shared frame, and its window procedure appends what it receives to
 * one shared list, from which PaintCount counts. The counters, the list and the frame are
 * process-wide, so they carry over from one test to the next unless reset or cleared.
 */
#include "nphost.h"

#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>

namespace nphost {

namespace {

std::set<void*> liveBlocks;
MemoryCounts counts;
int allocationsUntilFailure;  // 0: none fails

void* HostMemAlloc(uint32_t size) {
  // A one-shot countdown: after FailAllocation(2) the first call lowers it to 1 and succeeds, the
  // second reaches 0 and returns null, and later calls succeed again. A failed call is not counted
  // as an allocation.
  if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
    return nullptr;
  }
  // malloc(0) may return null, which would look like a failed allocation, so an empty request gets
  // one byte.
  void* block = malloc(size ? size : 1);
  if (block) {
    liveBlocks.insert(block);
    ++counts.allocations;
    ++counts.live;
  }
  return block;
}

void HostMemFree(void* block) {
  // Null, a second free of the same block and a block from before ResetMemory are all absent from
  // the set, so each counts as stray and never reaches free().
  if (liveBlocks.erase(block) == 0) {
    ++counts.strayFrees;
    return;
  }
  free(block);
  ++counts.frees;
  --counts.live;
}

uint32_t HostMemFlush(uint32_t) { return 0; }

NPError HostGetUrl(NPP, const char*, const char*) { return NPERR_GENERIC_ERROR; }

const char* HostUserAgent(NPP) { return "nphost/1.0"; }

// The Mark functions serve by their addresses: a test compares a table slot with them to see
// whether the plug-in wrote there.
void MarkUrlNotify(NPP, const char*, NPReason, void*) {}

NPError MarkGetValue(NPP, NPPVariable, void*) { return NPERR_GENERIC_ERROR; }

NPError MarkSetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

char javaClassMark;

std::vector<ReceivedMessage> received;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (onHostMessage) {
    onHostMessage(hwnd, message);
  }
  // Recorded before handling, so messages sent while CreateWindowExA is still running are kept
  // too, under a handle the HostWindow has not stored yet.
  received.push_back({hwnd, message, wParam, lParam});
  if (message == kProbeMessage) {
    return kProbeAnswer;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    // BeginPaint validates the update region; without it Windows would keep generating WM_PAINT
    // and PumpMessages would not run dry.
    HDC dc = BeginPaint(hwnd, &paint);
    FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char kFrameClass[] = "NpHostFrame";
const char kWindowClass[] = "NpHostWindow";

// The browser's top-level window; the instances' windows are its children.
HWND Frame() {
  // Made on first use and then kept. This call also registers the class of the child windows, so
  // it has to run before one of them is created.
  static HWND frame = nullptr;
  if (frame) {
    return frame;
  }
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA frameClass{};
  frameClass.lpfnWndProc = DefWindowProcA;
  frameClass.hInstance = instance;
  frameClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  frameClass.lpszClassName = kFrameClass;
  RegisterClassA(&frameClass);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);
  frame = CreateWindowExA(0, kFrameClass, "nphost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                          400, 300, nullptr, nullptr, instance, nullptr);
  return frame;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') {
    folder += '\\';
  }
  return folder;
}

// The version block of a file, or empty when it has none.
std::vector<char> VersionBlock(const std::string& file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoA(file.c_str(), 0, size, block.data())) {
    block.clear();
  }
  return block;
}

}  // namespace

const NPP_URLNotifyProcPtr kUntouchedUrlNotify = MarkUrlNotify;
void* const kUntouchedJavaClass = &javaClassMark;
const NPP_GetValueProcPtr kUntouchedGetValue = MarkGetValue;
const NPP_SetValueProcPtr kUntouchedSetValue = MarkSetValue;

std::function<void(HWND, UINT)> onHostMessage;

void ResetMemory() {
  // Blocks still live are forgotten, not released; if the plug-in frees one later, it counts as
  // stray.
  liveBlocks.clear();
  counts = MemoryCounts();
  allocationsUntilFailure = 0;
}

MemoryCounts Memory() { return counts; }

void FailAllocation(int nth) { allocationsUntilFailure = nth; }

std::vector<std::pair<WORD, WORD>> VersionTranslations(const std::string& file) {
  std::vector<std::pair<WORD, WORD>> result;
  std::vector<char> block = VersionBlock(file);
  void* data = nullptr;
  UINT length = 0;
  if (!block.empty() &&
      VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &data, &length)) {
    const WORD* words = static_cast<const WORD*>(data);
    // The length is in bytes: 8 bytes are 4 words, giving pairs at 0 and 2. Testing i + 1 keeps an
    // incomplete last pair from being read.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
      result.emplace_back(words[i], words[i + 1]);
    }
  }
  return result;
}

std::optional<std::string> VersionString(const std::string& file, const std::string& key) {
  std::vector<std::pair<WORD, WORD>> translations = VersionTranslations(file);
  std::vector<char> block = VersionBlock(file);
  if (translations.empty() || block.empty()) {
    return std::nullopt;
  }
  char query[100];
  snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translations[0].first,
           translations[0].second, key.c_str());
  void* data = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), query, &data, &length)) {
    return std::nullopt;
  }
  // A key that is present but has no value yields an empty string, distinct from the nullopt of a
  // missing key.
  return std::string(data && length ? static_cast<const char*>(data) : "");
}

bool FixedVersion(const std::string& file, VS_FIXEDFILEINFO& info) {
  std::vector<char> block = VersionBlock(file);
  void* data = nullptr;
  UINT length = 0;
  if (block.empty() || !VerQueryValueA(block.data(), "\\", &data, &length) ||
      length < sizeof info) {
    return false;
  }
  // Copied out because data points into block, which ends with this function. On failure info
  // stays as the caller left it.
  info = *static_cast<const VS_FIXEDFILEINFO*>(data);
  return true;
}

Attributes::Attributes(std::initializer_list<std::pair<std::string, std::string>> list) {
  for (const auto& attribute : list) {
    Add(attribute.first, attribute.second);
  }
}

void Attributes::Add(const std::string& name, const std::string& value) {
  names_.push_back(name);
  values_.push_back(value);
}

char** Attributes::Names() {
  // Rebuilt on each call, since Add can move the strings. The array and its pointers hold only
  // until the next Add or Names call, or the end of this object.
  namePointers_.clear();
  for (std::string& name : names_) {
    namePointers_.push_back(name.data());
  }
  return namePointers_.data();
}

char** Attributes::Values() {
  valuePointers_.clear();
  for (std::string& value : values_) {
    valuePointers_.push_back(value.data());
  }
  return valuePointers_.data();
}

PluginLibrary::PluginLibrary(const std::string& path) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    // The export pointers stay null, so Loaded() reports false.
    return;
  }
  // Casting through a function without parameters keeps the compiler from
  // comparing GetProcAddress's type with the export's.
  auto find = [this](const char* name) {
    return reinterpret_cast<void (*)()>(GetProcAddress(module_, name));
  };
  getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(find("NP_GetEntryPoints"));
  initialize = reinterpret_cast<NP_InitializeFunc>(find("NP_Initialize"));
  shutdown = reinterpret_cast<NP_ShutdownFunc>(find("NP_Shutdown"));
}

PluginLibrary::~PluginLibrary() {
  if (module_) {
    FreeLibrary(module_);
  }
}

NPPluginFuncs MarkedPluginFuncs() {
  NPPluginFuncs funcs{};
  funcs.size = sizeof funcs;
  funcs.urlnotify = kUntouchedUrlNotify;
  funcs.javaClass = kUntouchedJavaClass;
  funcs.getvalue = kUntouchedGetValue;
  funcs.setvalue = kUntouchedSetValue;
  return funcs;
}

NPNetscapeFuncs BrowserFuncs(uint16_t version) {
  NPNetscapeFuncs funcs{};
  funcs.size = sizeof funcs;
  funcs.version = version;
  funcs.geturl = HostGetUrl;
  funcs.uagent = HostUserAgent;
  funcs.memalloc = HostMemAlloc;
  funcs.memfree = HostMemFree;
  funcs.memflush = HostMemFlush;
  return funcs;
}

Browser::Browser(const std::string& pluginPath)
    : library(pluginPath), pluginFuncs(MarkedPluginFuncs()), browserFuncs(BrowserFuncs(0)) {}

bool Browser::Start(uint16_t version) {
  browserFuncs = BrowserFuncs(version);
  // The order matters: Loaded() guards the export pointers, and initialize runs only once the
  // plug-in has filled its table. The browser table is a member, so it outlives this call.
  return library.Loaded() && library.getEntryPoints(&pluginFuncs) == NPERR_NO_ERROR &&
         library.initialize(&browserFuncs) == NPERR_NO_ERROR;
}

NPError Browser::New(NPP instance, Attributes& attributes, uint16_t mode) {
  char mimeType[] = "application/x-QBX-VELOX-LAUNCHER";
  // Needs a successful Start, because newp is null until the plug-in fills it in. The MIME type is
  // a writable local array that lasts only for this call.
  return pluginFuncs.newp(mimeType, instance, mode, attributes.Count(), attributes.Names(),
                          attributes.Values(), nullptr);
}

HostWindow::HostWindow() {
  static int next = 0;
  // Four places side by side, at x = 10, 100, 190 and 280; the fifth window lands on the first
  // place again.
  int slot = next++ % 4;
  hwnd_ = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE, 10 + 90 * slot, 10, 80,
                          60, Frame(), nullptr, GetModuleHandleA(nullptr), nullptr);
  npWindow_.window = hwnd_;
  npWindow_.x = 10 + 90 * slot;
  npWindow_.y = 10;
  npWindow_.width = 80;
  npWindow_.height = 60;
  // NPRect runs top, left, bottom, right, so the height of 60 comes before the width of 80.
  npWindow_.clipRect = {0, 0, 60, 80};
  npWindow_.type = NPWindowTypeWindow;
  Settle();
}

HostWindow::~HostWindow() {
  // The window may already be gone, for instance if a test destroyed it.
  if (IsWindow(hwnd_)) {
    DestroyWindow(hwnd_);
  }
}

void HostWindow::Settle() {
  // UpdateWindow sends WM_PAINT straight to the procedure when something is invalid; the pump then
  // handles what is still queued.
  UpdateWindow(Frame());
  UpdateWindow(hwnd_);
  PumpMessages();
}

int HostWindow::PaintCount() const {
  // Counts from the start of the shared list, including the paint from construction, so a test
  // compares two counts or clears the list first.
  int paints = 0;
  for (const ReceivedMessage& m : received) {
    paints += m.hwnd == hwnd_ && m.message == WM_PAINT;
  }
  return paints;
}

WNDPROC HostWindowProcedure() { return HostWindowProc; }

std::vector<ReceivedMessage>& ReceivedMessages() { return received; }

std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length equal to the buffer size means the path was cut off; the result is then empty, as
  // npos + 1 wraps to 0.
  std::string folder(path, length < sizeof path ? length : 0);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string CommonAppDataFolder() {
  char folder[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                              folder))) {
    return std::string();
  }
  return WithBackslash(folder);
}

}  // namespace nphost
