#include "browsers.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "handles.h"
#include "log.h"
#include "paths.h"
#include "plugin_folders.h"
#include "syslib.h"
#include "view.h"

namespace {

const char kProbeName[] = "blank.htm";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kInternetExplorerKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
const char kChromeKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

struct BrowserSignature {
  const char* pattern;
  const char* exeName;
  BrowserKind kind;
};

const BrowserSignature kBuiltInSignatures[] = {
    {"*FireFox*", "FireFox.exe", BrowserFF},
    {"*FireFox*", "FireFoxPortable.exe", BrowserFF},
    {"*Internet Explorer*", "iexplore.exe", BrowserIE},
    {"*Safari*", "safari.exe", BrowserSafari},
    {"*Google*", "chrome.exe", BrowserChrome},
    {"*Opera*", "opera.exe", BrowserOpera},
};

bool OpenKey(HKEY parent, const char* name, REGSAM access, UniqueKey& key) {
  return RegOpenKeyExA(parent, name, 0, access, key.put()) == ERROR_SUCCESS;
}

// A value that fits `size` bytes with its terminator; false (and an empty text)
// when the value is missing or does not fit.
bool ReadRegistryText(HKEY key, const char* name, char* buffer, DWORD size) {
  DWORD length = size;
  LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &length);
  // A value stored without its terminator may fill the buffer to the last byte.
  if (result != ERROR_SUCCESS || (length == size && buffer[size - 1] != '\0')) {
    buffer[0] = '\0';
    return false;
  }
  buffer[length < size ? length : size - 1] = '\0';
  return true;
}

std::string FindDefaultBrowser(InstallView& view) {
  char currentFolder[MAX_PATH] = "";
  DWORD length = GetCurrentDirectoryA(sizeof currentFolder, currentFolder);
  if (length >= sizeof currentFolder) currentFolder[0] = '\0';

  // The shell only answers for a file that exists, so a probe is made when needed.
  char probe[MAX_PATH] = "";
  bool madeProbe = false;
  if (!FileExists(kProbeName)) {
    // A cut probe path would make (and later delete) some other file.
    bool fits = JoinPath(probe, sizeof probe, currentFolder, kProbeName);
    UniqueFile file(fits ? CreateFileA(probe, GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE);
    if (file) {
      // Closed at once: the shell is asked about the file below, and then it goes.
      file.reset();
      madeProbe = true;
    } else {
      char message[kScratchSize];
      snprintf(message, sizeof message, "Setup cannot find or make 'blank.htm' in:\n\n%s", currentFolder);
      view.SystemNotice("Setup", message, "Message");
    }
  }

  char program[MAX_PATH] = "";
  HINSTANCE found = FindExecutableA(kProbeName, "", program);
  if (reinterpret_cast<INT_PTR>(found) <= 32) program[0] = '\0';
  if (madeProbe) DeleteFileIfPresent(probe);
  if (program[0] != '\0') return program;

  char command[5000];
  UniqueKey handler;
  if (!OpenKey(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", KEY_QUERY_VALUE, handler) ||
      !ReadRegistryText(handler.get(), nullptr, command, sizeof command)) {
    return "";
  }
  return DefaultBrowserFromCommand(command);
}

void AddFirefoxInstallations(REGSAM view) {
  UniqueKey uninstall;
  if (!OpenKey(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_READ | view, uninstall)) return;
  DWORD count = 0;
  if (RegQueryInfoKeyA(uninstall.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = count; index-- > 0;) {
    char name[2000];
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(uninstall.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    if (ContainsNoCase(name, "Mozilla Firefox") < 0) continue;
    UniqueKey entry;
    char location[MAX_PATH];
    if (!OpenKey(uninstall.get(), name, KEY_QUERY_VALUE, entry) ||
        !ReadRegistryText(entry.get(), "InstallLocation", location, sizeof location)) {
      continue;
    }
    InstallLogFormat("Registry Info for FF is: %s", location);
    AddBrowser(location, BrowserFF, false);
  }
}

// The default value of an App Paths key; empty on any failure.
std::string ReadAppPath(const char* keyName, REGSAM view) {
  char value[MAX_PATH] = "";
  UniqueKey key;
  if (OpenKey(HKEY_LOCAL_MACHINE, keyName, KEY_QUERY_VALUE | view, key)) {
    ReadRegistryText(key.get(), nullptr, value, sizeof value);
  }
  return value;
}

// The folder of `path` as drive letter, colon and directory, ending in a backslash.
std::string FolderOf(const std::string& path) {
  std::string drive;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    drive = path.substr(0, 1) + ":";
    rest = path.substr(2);
  }
  size_t end = rest.find_last_of("\\/");
  std::string directory = end == std::string::npos ? "" : rest.substr(0, end + 1);
  std::string folder = drive + directory;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

// Tests the folders below `folder` that match `pattern` for `exeName`, then walks
// the whole tree below each of them.
void WalkBrowserFolders(const std::string& folder, const std::string& pattern, const std::string& exeName,
                        BrowserKind kind) {
  std::string base = WithBackslash(folder);
  if (base.empty() || !FitsPath(base + pattern)) return;
  WIN32_FIND_DATAA entry;
  UniqueFind search(FindFirstFileA((base + pattern).c_str(), &entry));
  if (!search.valid()) return;
  do {
    if (IsDotName(entry.cFileName) || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    std::string candidate = base + entry.cFileName + "\\";
    std::string exePath = candidate + exeName;
    if (FitsPath(exePath)) {
      WIN32_FIND_DATAA match;
      UniqueFind exeSearch(FindFirstFileA(exePath.c_str(), &match));
      if (exeSearch.valid() && FitsPath(candidate + match.cFileName)) {
        InstallLogFormat("** Found browser app \"%s\" in '%s'", match.cFileName, candidate.c_str());
        AddBrowser((candidate + match.cFileName).c_str(), kind, true);
      }
    }
    // Junctions and symbolic links are tested but never entered, so a folder cycle
    // cannot keep the walk going.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) FindBrowserInTree(candidate, exeName, kind);
  } while (FindNextFileA(search.get(), &entry));
}

}  // namespace

ProgramFolderRoots ShellProgramFolderRoots() {
  ProgramFolderRoots roots;
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    char root[MAX_PATH];
    if (QueryShellFolder(csidl, root) == S_OK) roots.push_back(root);
  }
  return roots;
}

bool RunsOnWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string NativeProgramFolder() {
  // The registry's, not the environment's ProgramW6432: whoever starts the
  // installer sets its environment.
  UniqueKey current;
  char folder[MAX_PATH] = "";
  if (OpenKey(HKEY_LOCAL_MACHINE, kCurrentVersionKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY, current) &&
      !ReadRegistryText(current.get(), "ProgramW6432Dir", folder, sizeof folder)) {
    ReadRegistryText(current.get(), "ProgramFilesDir", folder, sizeof folder);
  }
  return folder;
}

ProgramFolderRoots DiscoveryProgramFolderRoots(bool nativeView) {
  ProgramFolderRoots roots = ShellProgramFolderRoots();
  if (nativeView) {
    std::string native = NativeProgramFolder();
    if (!native.empty()) roots.push_back(native);
  }
  return roots;
}

void DiscoverBrowsers(const SetupPlan& plan, InstallView& view) {
  const bool nativeView = RunsOnWow64();
  DiscoverBrowsersIn(DiscoveryProgramFolderRoots(nativeView), plan, view, nativeView);
}

void DiscoverBrowsersIn(const ProgramFolderRoots& roots, const SetupPlan& plan, InstallView& view, bool nativeView) {
  BrowserList.clear();

  std::string defaultBrowser = FindDefaultBrowser(view);
  InstallLogFormat("The default Browser is at:%s", defaultBrowser.c_str());
  AddBrowser(defaultBrowser.c_str(), BrowserDefault, true);

  // A 32-bit installer on 64-bit Windows sees the 32-bit registry; the 64-bit
  // browsers are registered in the other view.
  AddFirefoxInstallations(KEY_WOW64_32KEY);
  if (nativeView) AddFirefoxInstallations(KEY_WOW64_64KEY);

  std::string internetExplorer = ReadAppPath(kInternetExplorerKey, 0);
  InstallLogFormat("Registry Info for IE is: %s", internetExplorer.c_str());
  AddBrowser(internetExplorer.c_str(), BrowserIE, true);
  if (nativeView) {
    internetExplorer = ReadAppPath(kInternetExplorerKey, KEY_WOW64_64KEY);
    InstallLogFormat("Registry Info for IE (64-bit view) is: %s", internetExplorer.c_str());
    AddBrowser(internetExplorer.c_str(), BrowserIE, true);
  }

  std::string chrome = ReadAppPath(kChromeKey, 0);
  InstallLogFormat("Registry Info for Chrome is:%s", chrome.c_str());
  AddBrowser(chrome.c_str(), BrowserChrome, true);
  if (nativeView) {
    chrome = ReadAppPath(kChromeKey, KEY_WOW64_64KEY);
    InstallLogFormat("Registry Info for Chrome (64-bit view) is:%s", chrome.c_str());
    AddBrowser(chrome.c_str(), BrowserChrome, true);
  }

  for (const std::string& root : roots) {
    char buffer[MAX_PATH];
    if (!CopyText(buffer, sizeof buffer, root.c_str())) continue;
    SearchProgramFolder(buffer, plan);
  }

  DerivePluginFolders(BrowserList);
}

std::string DefaultBrowserFromCommand(const char* command) {
  if (command == nullptr) return "";
  const char* start = command;
  while (*start != '\0' && strchr(" \t\n\v\f\r\"", *start) != nullptr) ++start;
  std::string path = start;
  int exe = ContainsNoCase(path.c_str(), ".exe");
  if (exe >= 0) path.resize(exe + 4);
  // The path is kept in a MAX_PATH buffer; a cut program path would name another file.
  return FitsPath(path) ? path : "";
}

void AddBrowser(const char* path, BrowserKind kind, bool pathIsFile) {
  if (path == nullptr || path[0] == '\0') return;
  std::string copy = path;
  if (!pathIsFile && copy.back() != '\\') copy += '\\';
  // Cut to a path buffer, a folder would lose its last part and name its parent.
  if (!FitsPath(copy)) return;
  std::string candidate = FolderOf(copy);
  // A bare file name has no folder to install into.
  if (candidate.empty()) return;
  // The program the source named, by which the browser's machine is told.
  std::string program = pathIsFile ? copy.substr(copy.find_last_of("\\/:") + 1) : "";
  for (BrowserRecord& record : BrowserList) {
    if (_stricmp(record.folder.c_str(), candidate.c_str()) == 0) {
      if (record.kind == BrowserDefault && kind != BrowserDefault) record.kind = kind;
      if (record.program.empty()) record.program = program;
      return;
    }
  }
  BrowserList.push_back(BrowserRecord{candidate, kind, {}, program});
}

void SearchProgramFolder(char* root, const SetupPlan& plan) {
  if (root == nullptr || root[0] == '\0') return;
  AddBackslash(root);
  for (const BrowserSignature& signature : kBuiltInSignatures) {
    FindBrowserFolders(root, signature.pattern, signature.exeName, signature.kind);
  }

  for (const std::string& signature : plan.browserSignatures) {
    char value[5000];
    CopyText(value, sizeof value, signature.c_str());
    std::string pattern, exeName;
    if (ScriptBrowserSignature(value, pattern, exeName)) FindBrowserFolders(root, pattern, exeName, BrowserUnknown);
  }
}

void FindBrowserFolders(std::string folder, std::string pattern, std::string exeName, BrowserKind kind) {
  WalkBrowserFolders(folder, pattern, exeName, kind);
}

void FindBrowserInTree(std::string folder, std::string exeName, BrowserKind kind) {
  WalkBrowserFolders(folder, "*.*", exeName, kind);
}
