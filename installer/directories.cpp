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
#include "resource.h"
#include "syslib.h"
#include "texts.h"
#include "view.h"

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

// A drive root, a folder that holds users' folders, the Windows folder or the
// program files folder keeps the list the system gave it: a target there (a user
// may type one) must not take the system's own entries away.
bool IsSystemFolder(const std::string& folder) {
  if (HoldsProtectedFolder(folder.c_str())) return true;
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
  return false;
}

}  // namespace

const char* TargetFolderRefusal(const SettingsFileFacts& facts) {
  if (!facts.exists) return nullptr;
  if (facts.reparsePoint) return "it is a link (reparse point)";
  switch (facts.owner) {
    case FileOwner::Administrators:
    case FileOwner::System:
    case FileOwner::TrustedInstaller:
    case FileOwner::RunningAccount:
      return nullptr;
    case FileOwner::Other:
    case FileOwner::Unknown:
      break;
  }
  return "it belongs to another account";
}

bool AcceptExistingTarget(InstallView& view, const char* path) {
  std::string folder = FolderName(path);
  const char* refusal = TargetFolderRefusal(SettingsFileAnswers(folder.c_str()));
  if (refusal == nullptr) return true;
  InstallLogFormat("Target folder %s refused: %s", path, refusal);
  char message[kScratchSize];
  ComposeText(IDS_TARGET_REFUSED, path, message, sizeof message);
  view.Notice(message, NoticeStyle::Alert);
  return false;
}

bool MakeTargetFolder(const char* path) {
  std::string folder = FolderName(path);
  if (IsFolder(folder.c_str())) return true;
  size_t parentEnd = folder.find_last_of("\\/");
  if (parentEnd != std::string::npos && parentEnd > 2) {
    std::string parent = folder.substr(0, parentEnd);
    bool made = false;
    if (!IsFolder(parent.c_str())) MakeFolder(parent.c_str(), &made);
  }
  // Made with its list, so that no other user can put anything into it before the
  // list is set.
  SharedSettingsSecurity security(kFolderInheritance);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.valid() ? security.descriptor() : nullptr, FALSE};
  if (!CreateDirectoryA(folder.c_str(), &attributes)) return false;
  return IsFolder(folder.c_str());
}

bool ProtectTargetFolder(const char* path) {
  std::string folder = FolderName(path);
  if (IsSystemFolder(folder)) {
    InstallLogFormat("Target folder %s is a system folder: its access list is left as it is", path);
    return false;
  }
  UniqueFile handle(CreateFileA(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  bool folderItself = handle && GetFileInformationByHandle(handle.get(), &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (folderItself && ApplySharedSettingsSecurity(handle.get(), kFolderInheritance)) return true;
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
