#include "directories.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context.h"
#include "log.h"
#include "handles.h"
#include "paths.h"
#include "protected_folders.h"
#include "permissions.h"
#include "syslib.h"

#include <shlobj.h>

namespace {

constexpr DWORD kFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The security functions name a folder without its trailing backslash; a drive
// root keeps its own.
std::string FolderName(const char* path) {
  std::string name = path;
  if (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  return name;
}

// "X:\" or "X:".
bool IsDriveRootPath(const std::string& folder) {
  const std::string root = WithBackslash(folder);
  return root.size() == 3 && ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z')) &&
         root[1] == ':';
}

// A drive root, a folder that holds users' folders, the Windows folder or the
// program files folder keeps the list the system gave it: a target there (a user
// may type one) must not take the system's own entries away. A folder the run has
// just made holds none of the system's entries and has the list it was made with,
// so the shell's folders, costly to ask, are asked only about one that existed.
bool IsSystemFolder(const std::string& folder, bool madeNow) {
  if (IsDriveRootPath(folder)) return true;
  std::string candidate = WithBackslash(folder);
  std::string windows = WithBackslash(Context.WindowsFolder);
  if (Context.WindowsFolder[0] != '\0' && candidate.size() >= windows.size() &&
      _strnicmp(candidate.c_str(), windows.c_str(), windows.size()) == 0) {
    return true;
  }
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    char programs[MAX_PATH] = "";
    GetShellFolder(csidl, programs);
    if (programs[0] != '\0' && _stricmp(candidate.c_str(), WithBackslash(programs).c_str()) == 0) return true;
  }
  return !madeNow && HoldsProtectedFolder(folder.c_str());
}

}  // namespace

bool ProtectMadeFolder(const std::string& folder) {
  UniqueFile handle(CreateFileA(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  bool folderItself = handle && GetFileInformationByHandle(handle.get(), &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return folderItself && ApplySharedSettingsSecurity(handle.get(), kFolderInheritance);
}

bool MakeTargetFolder(const char* path) {
  std::string folder = FolderName(path);
  if (IsFolder(folder.c_str())) return true;
  // Every level is made with the list from its first moment, so that no other user
  // can rename it, put anything into it or take it over before the list is set:
  // a folder above the target is as much in the way as the target itself.
  SharedSettingsSecurity security(kFolderInheritance);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.valid() ? security.descriptor() : nullptr, FALSE};
  std::vector<std::string> missing = MissingFolders(folder);
  for (size_t i = 0; i < missing.size(); ++i) {
    std::string level = FolderName(missing[i].c_str());
    // A level that someone else made since it was found missing is not ours.
    if (!CreateDirectoryA(level.c_str(), &attributes)) return false;
    // Written once more through a handle, as the target's own list is (by
    // ProtectTargetFolder, which serves an existing target too): a creation that
    // dropped the list would otherwise leave it inherited.
    if (i + 1 < missing.size() && !ProtectMadeFolder(level)) {
      InstallLogFormat("Folder %s: access rights not set; other users may change what it holds", level.c_str());
      Context.InstallOutcome = Serious;
    }
  }
  return IsFolder(folder.c_str());
}

bool ProtectTargetFolder(const char* path, bool madeNow) {
  std::string folder = FolderName(path);
  if (IsSystemFolder(folder, madeNow)) {
    InstallLogFormat("Target folder %s is a system folder: its access list is left as it is", path);
    return false;
  }
  if (ProtectMadeFolder(folder)) return true;
  InstallLogFormat("Target folder %s: access rights not set; other users may change what it holds", path);
  Context.InstallOutcome = Serious;
  return false;
}

std::vector<std::string> MissingFolders(const std::string& folder) {
  std::vector<std::string> missing;
  std::string path = WithBackslash(folder);
  // Drive paths only; the levels below the root, which always exists.
  if (path.size() < 4 || path[1] != ':' || path[2] != '\\') return missing;
  for (size_t end = path.find('\\', 3); end != std::string::npos; end = path.find('\\', end + 1)) {
    std::string level = path.substr(0, end + 1);
    if (!missing.empty() || !IsFolder(level.c_str())) missing.push_back(level);
  }
  return missing;
}

std::vector<std::string> FoldersMade(const std::vector<std::string>& missing) {
  std::vector<std::string> made;
  for (const std::string& folder : missing) {
    if (IsFolder(folder.c_str())) made.push_back(folder);
  }
  return made;
}
