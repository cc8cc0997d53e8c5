#include "setup_folder.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "handles.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "plan.h"
#include "syslib.h"

const char kSetupFolderName[] = "Velox Setup";
const char kLockFileName[] = "setup.lock";

std::string LockFileNameFor(const std::string& productKey) {
  if (productKey.empty() || _stricmp(productKey.c_str(), BuiltInIdentity().key.c_str()) == 0) return kLockFileName;
  return "setup." + productKey + ".lock";
}

bool IsLockFileName(const char* name) {
  const size_t length = strlen(name);
  return _stricmp(name, kLockFileName) == 0 ||
         (length > 11 && _strnicmp(name, "setup.", 6) == 0 && _stricmp(name + length - 5, ".lock") == 0);
}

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

// What a name moved aside ends in: ".untrusted-" and sixteen hex digits.
const char kAsideTail[] = ".untrusted-0123456789abcdef";
// Names tried for one move aside, and folders moved aside for one opening.
constexpr int kAsideNames = 8;
constexpr int kMakeTries = 3;

// Renames what `path` names, no link followed and only when it is still what was
// judged (`judged`), to a fresh name beside it, through the handle that was checked.
// The name holds the time, so that no user can make every name it may take first.
bool MoveAside(const std::string& path, const FileIdentity& judged, std::string& aside, DWORD& error) {
  UniqueFile handle(CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION found;
  if (!handle || !GetFileInformationByHandle(handle.get(), &found)) {
    error = GetLastError();
    return false;
  }
  const FileIdentity opened = {found.dwVolumeSerialNumber, found.nFileIndexHigh, found.nFileIndexLow, true};
  if (!SameIdentity(opened, judged)) {
    // Changed since: judged again from the start.
    error = ERROR_SUCCESS;
    return true;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  unsigned long long stamp = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  for (int tries = 0; tries < kAsideNames; ++tries, ++stamp) {
    char tail[sizeof kAsideTail];
    snprintf(tail, sizeof tail, ".untrusted-%016llx", stamp);
    const std::string name = path + tail;
    // The rename takes the full name in the system's own spelling.
    const std::string full = "\\??\\" + name;
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (full.size() + 1) * sizeof(WCHAR));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    const int length = MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, rename->FileName,
                                           static_cast<int>(full.size() + 1));
    if (length <= 1) {
      error = GetLastError();
      return false;
    }
    rename->FileNameLength = static_cast<DWORD>((length - 1) * sizeof(WCHAR));
    if (SetFileInformationByHandle(handle.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
      aside = name;
      return true;
    }
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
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
  if (!FitsPath(path + "\\PELT_uninstall.log") || !FitsPath(path + kAsideTail)) {
    why = path + " makes too long a path";
    return false;
  }
  // Made with its list, so that nothing can be put into it before the list is set.
  SharedSettingsSecurity security(kFolderInheritance);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.valid() ? security.descriptor() : nullptr, FALSE};
  BY_HANDLE_FILE_INFORMATION found;
  // A user may make the name again as soon as theirs was moved aside.
  for (int tries = 1;; ++tries) {
    if (CreateDirectoryA(path.c_str(), &attributes)) {
      UniqueFile handle = OpenPlainFolder(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES, found);
      if (!handle || !ApplySharedSettingsSecurity(handle.get(), kFolderInheritance)) {
        why = "the access list of " + path + " could not be set";
        return false;
      }
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD error = GetLastError();
      why = path + " cannot be made (error " + std::to_string(error) + ")";
      return false;
    }
    // Any user may have made it first: it must be ours, and stay what was judged.
    SettingsFileFacts facts = SetupFileAnswers(path.c_str());
    const char* refusal = SettingsFileRefusal(facts, true);
    if (refusal == nullptr && !facts.folder) refusal = "it is no folder";
    if (refusal == nullptr) {
      UniqueFile handle = OpenPlainFolder(path, FILE_READ_ATTRIBUTES, found);
      FileIdentity identity = {found.dwVolumeSerialNumber, found.nFileIndexHigh, found.nFileIndexLow, true};
      if (handle && SameIdentity(identity, facts.identity)) break;
      refusal = "it changed while it was looked at";
    }
    why = path + " is not the installer's own folder: " + refusal;
    // Not ours, so neither deleted nor changed: out of the way, and ours made anew,
    // or any user could keep every run out by making it first.
    std::string aside;
    DWORD error = ERROR_SUCCESS;
    if (tries == kMakeTries || !MoveAside(path, facts.identity, aside, error)) {
      if (error != ERROR_SUCCESS) why += "; it could not be moved aside (error " + std::to_string(error) + ")";
      return false;
    }
    if (aside.empty()) continue;  // it changed since it was judged
    InstallLogEarly(("Moved " + path + " aside as " + aside + ", untouched: it is not the installer's own folder (" +
                     refusal + "); the installer makes its own in its place")
                        .c_str());
  }
  folder = path + "\\";
  return true;
}
