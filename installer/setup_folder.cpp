#include "setup_folder.h"

#include <shlobj.h>

#include "handles.h"
#include "machine_lock.h"
#include "paths.h"
#include "syslib.h"

const char kSetupFolderName[] = "Velox Setup";
const char kLockFileName[] = "setup.lock";

SettingsFileQuestions SetupFileAnswers = AskSettingsFile;

namespace {

constexpr DWORD kFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The folder's own handle, no link followed; invalid when the name is no plain
// folder.
UniqueFile OpenPlainFolder(const std::string& path, DWORD access, BY_HANDLE_FILE_INFORMATION& found) {
  UniqueFile handle(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle || !GetFileInformationByHandle(handle.get(), &found) ||
      (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    handle.reset();
  }
  return handle;
}

std::string SetupFolderPath() {
  char common[MAX_PATH] = "";
  GetShellFolder(CSIDL_COMMON_APPDATA, common);
  return common[0] != '\0' ? WithBackslash(common) + kSetupFolderName : std::string();
}

constexpr int kRemoveTries = 20;
constexpr DWORD kRemoveWaitMs = 25;

bool OnlyTheLockIn(const std::string& folder) {
  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!search) return false;
  do {
    if (!IsDotName(found.cFileName) && !IsLockFileName(found.cFileName)) return false;
  } while (FindNextFileA(search.get(), &found));
  return true;
}

}  // namespace

void RemoveSetupFolderIfEmpty() {
  const std::string path = SetupFolderPath();
  if (path.empty()) return;
  // A folder that holds anything refuses, which is the point. A run that has just
  // ended may still be letting its lock go, which takes a moment after its end.
  for (int tries = 1; !RemoveDirectoryA(path.c_str()) && tries < kRemoveTries && OnlyTheLockIn(path); ++tries) {
    Sleep(kRemoveWaitMs);
  }
}

bool OpenSetupFolder(std::string& folder, std::string& why) {
  const std::string path = SetupFolderPath();
  if (path.empty()) {
    why = "the all-users application-data folder is unknown";
    return false;
  }
  if (!FitsPath(path + "\\PELT_uninstall.log")) {
    why = path + " makes too long a path";
    return false;
  }
  // Made with its list, so that nothing can be put into it before the list is set.
  SharedSettingsSecurity security(kFolderInheritance);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.valid() ? security.descriptor() : nullptr, FALSE};
  BY_HANDLE_FILE_INFORMATION found;
  if (CreateDirectoryA(path.c_str(), &attributes)) {
    UniqueFile handle = OpenPlainFolder(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES, found);
    if (!handle || !ApplySharedSettingsSecurity(handle.get(), kFolderInheritance)) {
      why = "the access list of " + path + " could not be set";
      return false;
    }
  } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Any user may have made it first: it must be ours, and stay what was judged.
    SettingsFileFacts facts = SetupFileAnswers(path.c_str());
    const char* refusal = SettingsFileRefusal(facts, true);
    if (refusal == nullptr && !facts.folder) refusal = "it is no folder";
    UniqueFile handle;
    if (refusal == nullptr) {
      handle = OpenPlainFolder(path, FILE_READ_ATTRIBUTES, found);
      FileIdentity identity = {found.dwVolumeSerialNumber, found.nFileIndexHigh, found.nFileIndexLow, true};
      if (!handle || !SameIdentity(identity, facts.identity)) refusal = "it changed while it was looked at";
    }
    if (refusal != nullptr) {
      why = path + " is not the installer's own folder: " + refusal;
      return false;
    }
  } else {
    const DWORD error = GetLastError();
    why = path + " cannot be made (error " + std::to_string(error) + ")";
    return false;
  }
  folder = path + "\\";
  return true;
}
