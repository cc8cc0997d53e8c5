#include "removal_copy.h"

#include <ntsecapi.h>

#include <cstdio>
#include <cstring>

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

enum class Item { File, RunningProgram, Folder };

// Deleted now, else at the next restart; false when neither can be done.
bool RemoveNowOrAtRestart(const std::string& path, Item item) {
  if (!Exists(path)) return true;
  bool removed = false;
  switch (item) {
    case Item::File:
      removed = DeleteWithPatience(path);
      break;
    case Item::RunningProgram:
      // This process's own file: Windows refuses it until we have ended.
      SetLastError(ERROR_ACCESS_DENIED);
      break;
    case Item::Folder:
      removed = RemoveDirectoryA(path.c_str()) != 0;
      break;
  }
  if (removed) {
    InstallLogFormat("Removed %s", path.c_str());
    return true;
  }
  DWORD error = GetLastError();
  if (RemoveAtRestart(path)) {
    InstallLogFormat("Removed at the next restart: %s (error %lu now)", path.c_str(), error);
    return true;
  }
  InstallLogFormat("Left in place: %s (error %lu; removal at restart refused with %lu)", path.c_str(), error,
                   GetLastError());
  return false;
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
  bool gone = RemoveNowOrAtRestart(copy.program, Item::File);
  gone = RemoveNowOrAtRestart(copy.folder + kParkedProgramName, Item::RunningProgram) && gone;
  // Listed after what it holds: at restart the files go first, then the folder.
  return RemoveNowOrAtRestart(copy.folder.substr(0, copy.folder.size() - 1), Item::Folder) && gone;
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
