// A browser stand-in for the plug-in's tests: it registers, loads and drives a
// plug-in library the way a browser does, with memory that counts every block and
// windows of its own whose messages it records.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "npapi.h"

namespace nphost {

// The version the host announces unless a test says otherwise: 0.17.
const uint16_t kBrowserVersion = 0x0011;

// Browser memory. Every block comes from the host's own heap and is counted; a
// free of a block the host never gave out is counted as stray and not performed.
struct MemoryCounts {
  int allocations = 0;
  int frees = 0;
  int live = 0;
  int strayFrees = 0;
};
void ResetMemory();
MemoryCounts Memory();
// The nth allocation from now (1 is the next one) fails; 0 makes none fail.
void FailAllocation(int nth);

// Fields of the version block, read the way browsers register plug-ins: through
// the version functions and the file's first translation. Nothing when the key
// is not in the block.
std::optional<std::string> VersionString(const std::string& file, const std::string& key);
std::vector<std::pair<WORD, WORD>> VersionTranslations(const std::string& file);
bool FixedVersion(const std::string& file, VS_FIXEDFILEINFO& info);

// The attributes of one embed element, as the arrays NPP_New receives.
class Attributes {
 public:
  Attributes() = default;
  Attributes(std::initializer_list<std::pair<std::string, std::string>> list);
  void Add(const std::string& name, const std::string& value);
  int16_t Count() const { return static_cast<int16_t>(names_.size()); }
  char** Names();
  char** Values();

 private:
  std::vector<std::string> names_;
  std::vector<std::string> values_;
  std::vector<char*> namePointers_;
  std::vector<char*> valuePointers_;
};

// The plug-in library, loaded and looked up by export name.
class PluginLibrary {
 public:
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool Loaded() const { return module_ && getEntryPoints && initialize && shutdown; }

  NP_GetEntryPointsFunc getEntryPoints = nullptr;
  NP_InitializeFunc initialize = nullptr;
  NP_ShutdownFunc shutdown = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// The browser's side of the interface: its function table, and the plug-in's table
// that it hands over. The host fills the slots the plug-in must leave alone with
// marks, so that a test sees whether they were touched.
class Browser {
 public:
  explicit Browser(const std::string& pluginPath);

  // NP_GetEntryPoints, then NP_Initialize with a table of the given version.
  bool Start(uint16_t version = kBrowserVersion);
  NPError Shutdown() { return library.shutdown(); }

  NPError New(NPP instance, Attributes& attributes, uint16_t mode = NP_EMBED);
  NPError Destroy(NPP instance) { return pluginFuncs.destroy(instance, nullptr); }
  NPError SetWindow(NPP instance, NPWindow* window) {
    return pluginFuncs.setwindow(instance, window);
  }

  PluginLibrary library;
  NPPluginFuncs pluginFuncs;
  NPNetscapeFuncs browserFuncs;
};

// Marks the host leaves in slots of the plug-in table before handing it over.
extern const NPP_URLNotifyProcPtr kUntouchedUrlNotify;
extern void* const kUntouchedJavaClass;
extern const NPP_GetValueProcPtr kUntouchedGetValue;
extern const NPP_SetValueProcPtr kUntouchedSetValue;
NPPluginFuncs MarkedPluginFuncs();
NPNetscapeFuncs BrowserFuncs(uint16_t version);

// A message one of the host's windows received through its own procedure.
struct ReceivedMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The answer the host's procedure gives to kProbeMessage.
const UINT kProbeMessage = WM_APP + 1;
const LRESULT kProbeAnswer = 42;

// A visible child window of a host frame, as a browser gives one to each instance.
class HostWindow {
 public:
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  NPWindow* npWindow() { return &npWindow_; }
  // Paints everything pending, so that the next paint counted is a new one.
  void Settle();
  int PaintCount() const;
  WNDPROC Procedure() const {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd_, GWLP_WNDPROC));
  }

 private:
  HWND hwnd_ = nullptr;
  NPWindow npWindow_{};
};

// The host windows' own procedure, as it was before any plug-in came.
WNDPROC HostWindowProcedure();
std::vector<ReceivedMessage>& ReceivedMessages();
// Called for every message a host window receives, before it is handled.
extern std::function<void(HWND, UINT)> onHostMessage;

// The running program's folder, ending in a backslash.
std::string ProgramFolder();
// The all-users application-data folder (CSIDL_COMMON_APPDATA), ending in a backslash.
std::string CommonAppDataFolder();

}  // namespace nphost
