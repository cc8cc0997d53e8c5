#include "plugin_folders.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "context.h"
#include "directories.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "pe_machine.h"

namespace {

constexpr DWORD kFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

const char kPluginsName[] = "Plugins";
const char kBrowserSubfolder[] = "browser";

// What FindNamedSubfolders collects for the record being worked on.
std::vector<std::string> FoundFolders;

// The folder as the file system names it (short names lengthened where it exists),
// ending in a backslash.
std::string LongFolderName(const std::string& folder) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return WithBackslash(folder);
  char longName[MAX_PATH];
  length = GetLongPathNameA(full, longName, sizeof longName);
  return WithBackslash(length == 0 || length >= sizeof longName ? full : longName);
}

// The folder as the file system finally names it, links resolved, where it exists
// and can be opened; LongFolderName otherwise. Ends in a backslash.
std::string FinalFolderName(const std::string& folder) {
  UniqueFile handle(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  char final[MAX_PATH * 2];
  DWORD length = handle ? GetFinalPathNameByHandleA(handle.get(), final, sizeof final,
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                        : 0;
  if (length == 0 || length >= sizeof final) return LongFolderName(folder);
  const char* name = final;
  if (strncmp(name, "\\\\?\\", 4) == 0 && name[5] == ':') name += 4;  // "\\?\C:\..." is "C:\..."
  return WithBackslash(name);
}

// Why a browser folder gets no plug-in folder, or nullptr. A browser program in the
// Windows folder (a web-link handler of the system, say) would make the search walk
// the whole system folder and put the plug-in there; a "\\?\", "\\.\" or UNC
// spelling could hide that the folder is one.
const char* BrowserFolderRefusal(const std::string& folder) {
  if (folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') && (folder[1] == '\\' || folder[1] == '/')) {
    return "is not a local path with a drive";
  }
  char windows[MAX_PATH] = "";
  CopyText(windows, sizeof windows, Context.WindowsFolder);
  if (windows[0] == '\0') {
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return nullptr;
  }
  std::string windowsFinal = FinalFolderName(windows);
  if (ContainsNoCase(FinalFolderName(folder).c_str(), windowsFinal.c_str()) == 0 ||
      ContainsNoCase(LongFolderName(folder).c_str(), LongFolderName(windows).c_str()) == 0) {
    return "lies in the Windows folder";
  }
  return nullptr;
}

// What a browser loads its plug-ins from is started by every user of that browser,
// so a folder the install makes there gets the protected list, like the target's
// own folders: made with it, and given it once more through a checked handle.
// Makes every missing level of `folder`, each protected. False when a level cannot
// be made, or someone else made it since it was found missing (then it is not ours
// to protect).
bool MakePluginFolder(const std::string& folder, const std::vector<std::string>& missing) {
  SharedSettingsSecurity security(kFolderInheritance);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.valid() ? security.descriptor() : nullptr, FALSE};
  for (const std::string& level : missing) {
    std::string name = level.substr(0, level.size() - 1);
    if (!CreateDirectoryA(name.c_str(), &attributes)) return false;
    if (!ProtectMadeFolder(name)) {
      InstallLogFormat("Folder %s: access rights not set; other users may change what it holds", name.c_str());
      Context.InstallOutcome = Serious;
    }
  }
  return IsFolder(folder.c_str());
}

// The program a browser of `kind` runs, when its source named only the folder.
const char* KindProgramName(BrowserKind kind) {
  switch (kind) {
    case BrowserIE: return "iexplore.exe";
    case BrowserFF: return "firefox.exe";
    case BrowserChrome: return "chrome.exe";
    case BrowserOpera: return "opera.exe";
    case BrowserSafari: return "safari.exe";
    case BrowserDefault:
    case BrowserUnknown: break;
  }
  return "";
}

std::string MachineName(uint16_t machine) {
  if (machine == IMAGE_FILE_MACHINE_I386) return "32-bit";
  if (machine == IMAGE_FILE_MACHINE_AMD64) return "64-bit";
  char name[32];
  snprintf(name, sizeof name, "machine 0x%04X", machine);
  return name;
}

}  // namespace

std::string BrowserProgram(const BrowserRecord& record) {
  std::string name = record.program.empty() ? KindProgramName(record.kind) : record.program;
  return name.empty() ? "" : WithBackslash(record.folder) + name;
}

bool PluginFitsFolder(const char* source, const char* folder) {
  const uint16_t file = ImageMachineOf(source);
  // Not a program: nothing to match, every browser gets it.
  if (file == 0) return true;
  bool listed = false;
  for (const BrowserRecord& record : BrowserList) {
    for (const std::string& pluginFolder : record.pluginFolders) {
      if (_stricmp(pluginFolder.c_str(), folder) != 0) continue;
      listed = true;
      // A browser that cannot be told is taken to be 32-bit, the build every
      // browser of old could load.
      const uint16_t browser = record.machine != 0 ? record.machine : IMAGE_FILE_MACHINE_I386;
      if (browser != file) continue;
      if (record.machine == 0) {
        InstallLogFormat("Plug-in file %s: the machine of the browser of %s cannot be told; it gets the 32-bit build",
                         source, folder);
      }
      return true;
    }
  }
  if (!listed) return true;
  InstallLogFormat("Plug-in file %s is %s, the browser of %s is not: not copied there", source,
                   MachineName(file).c_str(), folder);
  return false;
}

void DerivePluginFolders(std::vector<BrowserRecord>& browsers) {
  for (BrowserRecord& record : browsers) {
    FoundFolders.clear();
    if (const char* refusal = BrowserFolderRefusal(record.folder)) {
      InstallLogFormat("Browser folder %s %s: no plug-in folder there", record.folder.c_str(), refusal);
      record.pluginFolders.clear();
      continue;
    }
    // A browser loads only a plug-in of its own machine.
    record.machine = ImageMachineOf(BrowserProgram(record).c_str());
    FindNamedSubfolders(record.folder, kPluginsName);

    // Newer Firefox versions look for plug-ins below their "browser" folder, whether
    // or not its Plugins folder exists yet.
    std::string browserFolder = WithBackslash(record.folder) + kBrowserSubfolder;
    std::string browserPlugins = browserFolder + "\\" + kPluginsName + "\\";
    if (FitsPath(browserPlugins) && IsFolder(browserFolder.c_str())) FoundFolders.push_back(browserPlugins);

    if (FoundFolders.empty()) {
      std::string ownPlugins = WithBackslash(record.folder) + kPluginsName + "\\";
      if (FitsPath(ownPlugins)) FoundFolders.push_back(ownPlugins);
    }
    record.pluginFolders = FoundFolders;
  }
}

void FindNamedSubfolders(std::string folder, std::string name) {
  std::string base = WithBackslash(folder);
  if (base.empty() || !FitsPath(base + "*.*")) return;
  WIN32_FIND_DATAA entry;
  UniqueFind search(FindFirstFileA((base + "*.*").c_str(), &entry));
  if (!search.valid()) return;
  do {
    if (IsDotName(entry.cFileName) || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    std::string found = base + entry.cFileName + "\\";
    if (strlen(entry.cFileName) == name.size() && _stricmp(entry.cFileName, name.c_str()) == 0 && FitsPath(found)) {
      FoundFolders.push_back(found);
    }
    // A junction or symbolic link may lead back up the tree: it can be a plug-in
    // folder itself, but the walk never enters it.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) FindNamedSubfolders(base + entry.cFileName, name);
  } while (FindNextFileA(search.get(), &entry));
}

std::vector<std::string> EnsurePluginFolders() {
  std::vector<std::string> madeFolders;
  for (const BrowserRecord& record : BrowserList) {
    for (const std::string& folder : record.pluginFolders) {
      bool exists = IsFolder(folder.c_str());
      InstallLogFormat("Plugin folder: %s {Browser=%s}", folder.c_str(), BrowserKindName(record.kind));
      if (exists) continue;
      InstallLogFormat("%s is not a valid folder or does not exist. Trying to make it...", folder.c_str());
      std::vector<std::string> missing = MissingFolders(folder);
      if (MakePluginFolder(folder, missing)) {
        InstallLogFormat("Successfully made folder: %s", folder.c_str());
      } else {
        InstallLogFormat("Failed to make folder: %s", folder.c_str());
      }
      for (const std::string& level : FoldersMade(missing)) madeFolders.push_back(level);
    }
  }
  return madeFolders;
}

void ForgetFoundFolders() { FoundFolders.clear(); }
