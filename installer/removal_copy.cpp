#include "removal_copy.h"

#include <aclapi.h>
#include <ntsecapi.h>

#include <cstdio>
#include <cstring>

#include "handles.h"
#include "log.h"
#include "paths.h"

namespace {

// How long a program's file may stay locked after the program has ended.
constexpr int kDeleteTries = 20;
constexpr DWORD kDeleteWaitMs = 100;

std::string WindowsFolder() {
  char folder[MAX_PATH] = "";
  UINT length = GetSystemWindowsDirectoryA(folder, sizeof folder);
  return length > 0 && length < sizeof folder ? folder : "";
}

bool MakeSid(BYTE count, DWORD first, DWORD second, UniqueSid& sid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  return AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, sid.put()) != 0;
}

bool RunningAccountSid(std::vector<BYTE>& sid) {
  UniqueObject token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> user(size);
  if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return false;
  PSID account = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  sid.resize(GetLengthSid(account));
  return CopySid(static_cast<DWORD>(sid.size()), sid.data(), account) != 0;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A program's file can stay locked for a moment after its process has ended.
bool DeleteWithPatience(const std::string& path) {
  for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
    if (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    Sleep(kDeleteWaitMs);
  }
  return false;
}

// Administrators, SYSTEM or the running account: an owner whose folder in the
// temporary folder an earlier uninstall may have made.
bool OwnerIsOurs(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<BYTE> account;
  bool ours = owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                   IsWellKnownSid(owner, WinLocalSystemSid) ||
                                   (RunningAccountSid(account) && EqualSid(owner, account.data())));
  LocalFree(descriptor);
  return ours;
}

// Opened without following a link, for deleting through the handle: a plain
// file with one name, or a plain folder, owned by one of ours; else empty.
UniqueFile OpenOwnItem(const std::string& path, bool folder) {
  UniqueFile item(CreateFileA(path.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr));
  BY_HANDLE_FILE_INFORMATION facts = {};
  if (!item || !GetFileInformationByHandle(item.get(), &facts) ||
      (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder || (!folder && facts.nNumberOfLinks != 1) ||
      !OwnerIsOurs(item.get())) {
    return UniqueFile();
  }
  return item;
}

bool DeleteThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}


// A folder that holds anything but the copy's files is not an uninstall's. Read
// through the held handle, so that what is judged is what is then deleted from.
bool HoldsOnlyCopyFiles(HANDLE folder) {
  alignas(LONGLONG) BYTE buffer[4096];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (BYTE* at = buffer;;) {
      auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
      // kRemovalCopyName and kParkedProgramName.
      if (name != L"." && name != L".." && _wcsicmp(name.c_str(), L"uninstall.exe") != 0 &&
          _wcsicmp(name.c_str(), L"waiting.exe") != 0) {
        return false;
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return GetLastError() == ERROR_NO_MORE_FILES;
}

// An earlier uninstall's copy folder: its files and then the folder, each through
// a handle checked to be ours, while the folder is held so that it cannot be
// renamed or replaced in between. False when something stays (in use, not ours).
bool RemoveEarlierCopyFolder(const std::string& folder) {
  UniqueFile held = OpenOwnItem(folder, true);
  if (!held) return false;
  if (!HoldsOnlyCopyFiles(held.get())) return false;
  // Nothing else is ever put there.
  for (const char* name : {kRemovalCopyName, kParkedProgramName}) {
    const std::string path = WithBackslash(folder) + name;
    if (!Exists(path)) continue;
    UniqueFile file = OpenOwnItem(path, false);
    if (!file || !DeleteThrough(file.get())) return false;
  }
  return DeleteThrough(held.get());
}

}  // namespace

const char kRemovalCopyName[] = "uninstall.exe";
const char kParkedProgramName[] = "waiting.exe";
const char kCopyFolderPrefix[] = "velox-uninstall-";

std::string MachineTempFolder() {
  std::string windows = WindowsFolder();
  if (windows.empty()) return "";
  return WithBackslash(windows) + "Temp";
}

std::string RandomCopyFolderName() {
  unsigned char bytes[8];
  if (!RtlGenRandom(bytes, sizeof bytes)) return "";
  std::string name = kCopyFolderPrefix;
  char digits[3];
  for (unsigned char byte : bytes) {
    snprintf(digits, sizeof digits, "%02x", byte);
    name += digits;
  }
  return name;
}

RemovalCopySecurity::RemovalCopySecurity() {
  if (!MakeSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, admins_) ||
      !MakeSid(1, SECURITY_LOCAL_SYSTEM_RID, 0, system_) || !RunningAccountSid(account_)) {
    return;
  }
  std::vector<PSID> trustees = {admins_.get(), system_.get()};
  // An uninstall run as SYSTEM needs no second entry for it.
  if (!EqualSid(account_.data(), system_.get())) trustees.push_back(account_.data());
  DWORD size = sizeof(ACL);
  for (PSID sid : trustees) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  dacl_.resize(size);
  PACL dacl = reinterpret_cast<PACL>(dacl_.data());
  if (!InitializeAcl(dacl, size, ACL_REVISION)) return;
  for (PSID sid : trustees) {
    if (!AddAccessAllowedAceEx(dacl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid)) {
      return;
    }
  }
  valid_ = InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

bool MakePrivateFolder(const std::string& path) {
  RemovalCopySecurity security;
  if (!security.valid()) return false;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.descriptor(), FALSE};
  // Fails when the folder exists: one made by someone else is never used.
  return CreateDirectoryA(path.c_str(), &attributes) != 0;
}

bool MakeRemovalCopy(const char* program, RemovalCopy& copy, std::string& why) {
  const std::string temp = MachineTempFolder();
  if (temp.empty() || !FitsPath(temp + "\\" + kCopyFolderPrefix + "0123456789abcdef\\" + kParkedProgramName)) {
    why = "the machine's temporary folder is unknown or too long a path";
    return false;
  }
  // A name already taken is never used; with 64 random bits it only happens when
  // someone made that folder on purpose.
  for (int attempt = 0; attempt < 3 && copy.folder.empty(); ++attempt) {
    const std::string name = RandomCopyFolderName();
    if (name.empty()) {
      why = "the system gave no random name";
      return false;
    }
    const std::string folder = temp + "\\" + name;
    if (MakePrivateFolder(folder)) {
      copy.folder = folder + "\\";
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      why = "the folder " + folder + " could not be made (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
  }
  if (copy.folder.empty()) {
    why = "every folder name tried was taken";
    return false;
  }
  copy.program = copy.folder + kRemovalCopyName;
  if (!CopyFileA(program, copy.program.c_str(), TRUE)) {
    why = "the program could not be copied to " + copy.program + " (error " + std::to_string(GetLastError()) + ")";
    RemoveDirectoryA(copy.folder.c_str());
    copy = RemovalCopy();
    return false;
  }
  return true;
}

int RunRemovalCopy(const RemovalCopy& copy, const std::string& arguments, std::string& why) {
  std::string commandLine = "\"" + copy.program + "\" " + arguments;
  const std::string current = WindowsFolder();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The install folder must not be the copy's current folder: that would keep it.
  if (!CreateProcessA(copy.program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      current.empty() ? nullptr : current.c_str(), &startup, &process)) {
    why = "the copy could not be started (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  UniqueObject thread(process.hThread);
  UniqueObject child(process.hProcess);
  // Messages sent to every window (a setting changed, the session ending) are
  // answered while waiting, so that nobody who broadcasts waits for us.
  for (;;) {
    DWORD waited = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (waited != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(child.get(), &code)) {
    why = "the copy's exit code could not be read (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  return static_cast<int>(code);
}

bool CleanUpRemovalCopy(const RemovalCopy& copy) {
  if (Exists(copy.program)) {
    if (DeleteWithPatience(copy.program)) {
      InstallLogFormat("Removed %s", copy.program.c_str());
    } else {
      InstallLogFormat("Could not remove %s now (error %lu)", copy.program.c_str(), GetLastError());
    }
  }
  const std::string folder = copy.folder.substr(0, copy.folder.size() - 1);
  if (RemoveDirectoryA(folder.c_str())) {
    InstallLogFormat("Removed %s", folder.c_str());
    return true;
  }
  // This process's own file, when it was moved there, goes only once we have
  // ended. No removal at restart is asked for: scripts read that as a restart the
  // uninstall needs. The folder lets only administrators in; the system's clean-up
  // of its temporary folder, or the next uninstall, removes it.
  InstallLogFormat("Left for the system's clean-up of its temporary folder or the next uninstall: %s", folder.c_str());
  return false;
}

void RemoveEarlierCopyFolders(const std::string& except) {
  const std::string temp = MachineTempFolder();
  if (temp.empty()) return;
  std::vector<std::string> folders;
  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA((temp + "\\" + kCopyFolderPrefix + "*").c_str(), &found));
  if (!search) return;
  do {
    const std::string folder = temp + "\\" + found.cFileName + "\\";
    // Only what a finished uninstall leaves, its waiting program: a folder without
    // one may be another uninstall's, made a moment ago for a copy still to start.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && Exists(folder + kParkedProgramName) &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && IsRemovalCopyFolder(folder) &&
        _stricmp(folder.c_str(), except.c_str()) != 0) {
      folders.push_back(folder.substr(0, folder.size() - 1));
    }
  } while (FindNextFileA(search.get(), &found));
  search.reset();
  for (const std::string& folder : folders) {
    if (RemoveEarlierCopyFolder(folder)) InstallLogFormat("Removed an earlier uninstall's folder %s", folder.c_str());
  }
}

bool IsRemovalCopyFolder(const std::string& folder) {
  const std::string temp = MachineTempFolder();
  const size_t prefix = strlen(kCopyFolderPrefix);
  const size_t nameLength = prefix + 16;
  if (temp.empty() || folder.size() != temp.size() + 1 + nameLength + 1) return false;
  if (_strnicmp(folder.c_str(), temp.c_str(), temp.size()) != 0 || folder[temp.size()] != '\\' ||
      folder.back() != '\\') {
    return false;
  }
  const std::string name = folder.substr(temp.size() + 1, nameLength);
  return _strnicmp(name.c_str(), kCopyFolderPrefix, prefix) == 0 &&
         name.find_first_not_of("0123456789abcdef", prefix) == std::string::npos;
}

bool ParkWaitingProgram(const std::string& program, const std::string& copyFolder) {
  // Without MOVEFILE_COPY_ALLOWED: to another volume the move would be a copy and
  // a delete, which fails for a running program and leaves two.
  return MoveFileExA(program.c_str(), (copyFolder + kParkedProgramName).c_str(), 0) != 0;
}

bool UnparkWaitingProgram(const std::string& program, const std::string& copyFolder) {
  return MoveFileExA((copyFolder + kParkedProgramName).c_str(), program.c_str(), 0) != 0;
}

bool RemoveAtRestart(const std::string& path) {
  return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}
