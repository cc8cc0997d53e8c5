#include "target.h"

#include <cstring>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "resource.h"
#include "texts.h"
#include "view.h"

namespace {

constexpr DWORD kFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

const char kProfileListKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsDriveRoot(const std::string& path) { return path.size() == 3 && path[1] == ':' && path[2] == '\\'; }

bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// What a name leads to, links followed: for the system's folders and the target's
// existing part.
trust::UniqueFile OpenFollowing(const std::string& path) {
  return trust::UniqueFile(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The name itself, a link included, for judging it. Listing a folder's entries is
// data access, so while the handle is open the folder cannot be opened for deletion
// (renamed, deleted or replaced); a handle without data access would not hold it.
trust::UniqueFile OpenHeld(const std::string& path) {
  return trust::UniqueFile(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A file or folder inside the target, for judging only.
trust::UniqueFile OpenToLook(const std::string& path) {
  return trust::UniqueFile(CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

FileIdentity IdentityOf(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information)) {
    identity.volume = information.dwVolumeSerialNumber;
    identity.indexHigh = information.nFileIndexHigh;
    identity.indexLow = information.nFileIndexLow;
    identity.known = true;
  }
  return identity;
}

// The attributes alone, without the volume's serial number that
// GetFileInformationByHandle asks for (under Wine a round trip per file judged).
bool IsFolderHandle(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path the file system finally gives an open handle, as "X:\..."; empty when it
// names no local drive (a network share, a volume without a letter) or cannot say.
std::string FinalPathOf(HANDLE handle) {
  char final[MAX_PATH * 2];
  DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof final) return "";
  std::string name(final, length);
  if (name.compare(0, 4, "\\\\?\\") == 0) name.erase(0, 4);
  if (name.size() < 3 || name[1] != ':' || name[2] != '\\') return "";
  return name;
}

// A registry text, environment variables expanded; empty when there is none.
std::string RegistryFolder(HKEY key, const char* value) {
  char text[MAX_PATH];
  DWORD size = sizeof text;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
    return "";
  }
  text[size < sizeof text ? size : sizeof text - 1] = '\0';
  if (type == REG_SZ) return text;
  char expanded[MAX_PATH];
  DWORD length = ExpandEnvironmentStringsA(text, expanded, sizeof expanded);
  return length == 0 || length > sizeof expanded ? "" : expanded;
}

// The folders no install may make its own, by their own names: a handful of
// registry values, not the shell's whole list of special folders.
std::vector<std::string> SystemFolderNames() {
  std::vector<std::string> names;
  char windows[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  if (length > 0 && length < sizeof windows) names.push_back(windows);
  length = GetSystemWindowsDirectoryA(windows, sizeof windows);
  if (length > 0 && length < sizeof windows) names.push_back(windows);
  if (Context.CommonAppDataFolder[0] != '\0') names.push_back(Context.CommonAppDataFolder);
  // The native view: a 32-bit installer on 64-bit Windows sees "Program Files (x86)"
  // as its program files folder, and the other one only there.
  UniqueKey current;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, current.put()) ==
      ERROR_SUCCESS) {
    for (const char* value : {"ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432Dir"}) {
      names.push_back(RegistryFolder(current.get(), value));
    }
  }
  UniqueKey profiles;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, profiles.put()) ==
      ERROR_SUCCESS) {
    for (const char* value : {"ProfilesDirectory", "ProgramData", "Public", "Default"}) {
      names.push_back(RegistryFolder(profiles.get(), value));
    }
    for (DWORD index = 0;; ++index) {
      char sid[256];
      DWORD size = sizeof sid;
      if (RegEnumKeyExA(profiles.get(), index, sid, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      UniqueKey profile;
      if (RegOpenKeyExA(profiles.get(), sid, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, profile.put()) == ERROR_SUCCESS) {
        names.push_back(RegistryFolder(profile.get(), "ProfileImagePath"));
      }
    }
  }
  return names;
}

// Whether the folder open as `handle` is one of the system's own folders.
bool IsSystemsOwnFolder(HANDLE handle) {
  FileIdentity target = IdentityOf(handle);
  if (!target.known) return false;
  for (const std::string& name : SystemFolderNames()) {
    if (name.empty()) continue;
    trust::UniqueFile folder = OpenFollowing(name);
    if (folder.valid() && SameIdentity(IdentityOf(folder.get()), target)) return true;
  }
  return false;
}

// Whether an owner is one that only an administrator's install could have set: the
// folders an earlier version made before it protected them.
bool InstallersOwner(PSID owner) {
  if (owner == nullptr || !IsValidSid(owner)) return false;
  PSID user = trust::ProcessUser();
  return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid) ||
         (user != nullptr && EqualSid(owner, user));
}

// What the facts of one element say, or a Trusted verdict.
TargetVerdict Judge(const std::string& path, HANDLE handle, trust::TrustRole role) {
  TargetVerdict verdict;
  verdict.folder = path;
  trust::ObjectSecurity security;
  if (!trust::g_readObjectFacts(handle, security)) {
    verdict.kind = TargetVerdict::Untrusted;
    verdict.why = "its owner and access cannot be read";
    return verdict;
  }
  const trust::ObjectFacts& facts = security.facts();
  PSID user = trust::ProcessUser();
  if (!facts.plain) {
    verdict.kind = TargetVerdict::Foreign;
    verdict.why = "it is a link or has more than one name";
  } else if (!trust::IsOurAccount(facts.owner, user)) {
    verdict.kind = TargetVerdict::Foreign;
    verdict.why = "another account owns it";
  } else if (const char* refusal = trust::TrustRefusal(facts, role, user)) {
    verdict.kind = TargetVerdict::Untrusted;
    verdict.why = refusal;
  }
  return verdict;
}

// Everything `folder` holds, at any depth: folders by the owned-folder rule, files
// by the file rule. The first that fails is the verdict.
TargetVerdict JudgeContents(const std::string& folder) {
  UniqueFind search;
  WIN32_FIND_DATAA found;
  search.reset(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!search) {
    TargetVerdict verdict;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      verdict.kind = TargetVerdict::Untrusted;
      verdict.folder = folder;
      verdict.why = "what it holds cannot be listed";
    }
    return verdict;
  }
  do {
    if (IsDotName(found.cFileName)) continue;
    const std::string path = folder + "\\" + found.cFileName;
    trust::UniqueFile entry = OpenToLook(path);
    if (!entry.valid()) {
      TargetVerdict verdict;
      verdict.kind = TargetVerdict::Untrusted;
      verdict.folder = path;
      verdict.why = "it cannot be opened to be checked";
      return verdict;
    }
    const bool isFolder = IsFolderHandle(entry.get());
    TargetVerdict verdict = Judge(path, entry.get(), isFolder ? trust::TrustRole::OwnedFolder : trust::TrustRole::File);
    if (verdict.kind != TargetVerdict::Trusted) return verdict;
    entry.reset();
    if (isFolder) {
      verdict = JudgeContents(path);
      if (verdict.kind != TargetVerdict::Trusted) return verdict;
    }
  } while (FindNextFileA(search.get(), &found));
  return TargetVerdict();
}

// Whether everything directly in `folder` belongs to one of our accounts.
bool HoldsOnlyOurs(const std::string& folder) {
  UniqueFind search;
  WIN32_FIND_DATAA found;
  search.reset(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!search) return GetLastError() == ERROR_FILE_NOT_FOUND;
  PSID user = trust::ProcessUser();
  do {
    if (IsDotName(found.cFileName)) continue;
    trust::UniqueFile entry = OpenToLook(folder + "\\" + found.cFileName);
    trust::ObjectSecurity security;
    if (!entry.valid() || !trust::g_readObjectFacts(entry.get(), security) ||
        !trust::IsOurAccount(security.facts().owner, user)) {
      return false;
    }
  } while (FindNextFileA(search.get(), &found));
  return true;
}

// Gives a held folder the protected list through a handle that is checked to be the
// same folder; the held one cannot change owner or list itself.
bool ProtectHeldFolder(const HeldFolder& held) {
  UniqueFile writer(CreateFileA(held.path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return writer && SameIdentity(IdentityOf(writer.get()), IdentityOf(held.handle.get())) &&
         ApplySharedSettingsSecurity(writer.get(), kFolderInheritance);
}

void Refuse(InstallView& view, int textId, const std::string& shown) {
  char message[kScratchSize];
  ComposeText(textId, shown.c_str(), message, sizeof message);
  view.Notice(message, NoticeStyle::Alert);
}

}  // namespace

const char* ResolveTargetFolder(const std::string& typed, std::string& resolved) {
  resolved.clear();
  // A network share is not this machine's to protect, and a device or "\\?\"
  // spelling passes by the checks that names get.
  if (typed.size() >= 2 && IsSlash(typed[0]) && IsSlash(typed[1])) return "is a network or device path";
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(typed.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return "is not a folder path that fits";
  std::string folder = full;
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  if (!IsDriveRoot(folder) && !trust::IsAbsoluteLocalPath(folder)) return "is not a folder on a local drive";

  // The longest part that exists, as the file system finally names it; the rest is
  // made later under the names given.
  std::string existing = folder;
  std::string rest;
  trust::UniqueFile handle;
  for (;;) {
    handle = OpenFollowing(existing);
    if (handle.valid() || IsDriveRoot(existing)) break;
    if (!IsMissingError(GetLastError())) return "cannot be examined";
    size_t cut = existing.find_last_of('\\');
    rest = existing.substr(cut) + rest;
    existing.erase(cut < 3 ? 3 : cut);
  }
  if (!handle.valid()) return "lies on a drive that cannot be examined";
  std::string final = FinalPathOf(handle.get());
  if (final.empty()) return "is not a folder on a local drive";
  while (final.size() > 3 && final.back() == '\\') final.pop_back();
  resolved = IsDriveRoot(final) && !rest.empty() ? final + rest.substr(1) : final + rest;
  // One that fits but leaves no room for the closing backslash is refused later,
  // as a folder that cannot be made.
  if (resolved.size() >= MAX_PATH) return "is not a folder path that fits";
  if (IsDriveRoot(resolved)) return "is a drive root";
  if (rest.empty() && IsFolderHandle(handle.get()) && IsSystemsOwnFolder(handle.get())) {
    return "is a system folder (Windows, program files, ProgramData or a profile)";
  }
  return nullptr;
}

namespace {

TargetVerdict JudgeEachFolder(const std::string& folder, TargetChain& chain) {
  // "X:" and the names below the root, which is not judged.
  std::vector<std::string> parts;
  for (size_t start = 0; start <= folder.size();) {
    size_t end = folder.find('\\', start);
    if (end == std::string::npos) end = folder.size();
    if (end > start) parts.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  std::string path = parts.empty() ? "" : parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    path += "\\" + parts[i];
    const bool isTarget = i + 1 == parts.size();
    trust::UniqueFile handle = OpenHeld(path);
    if (!handle.valid()) {
      TargetVerdict verdict;
      if (IsMissingError(GetLastError())) return verdict;  // made by the install, protected from the start
      verdict.kind = TargetVerdict::Untrusted;
      verdict.folder = path;
      verdict.why = "it cannot be opened to be checked";
      return verdict;
    }
    // A file in the way: the folder cannot be made, as the install then says.
    if (!IsFolderHandle(handle.get())) return TargetVerdict();
    TargetVerdict verdict =
        Judge(path, handle.get(), isTarget ? trust::TrustRole::OwnedFolder : trust::TrustRole::FolderAbove);
    HeldFolder held;
    held.path = path;
    if (verdict.kind == TargetVerdict::Untrusted && !isTarget) {
      trust::ObjectSecurity security;
      // An earlier install made this folder before folders above the target were
      // protected; it is protected again unless someone else has put anything in
      // it. A system folder is never changed.
      held.protectAgain = trust::g_readObjectFacts(handle.get(), security) && InstallersOwner(security.facts().owner) &&
                          HoldsOnlyOurs(path) && !IsSystemsOwnFolder(handle.get());
      if (!held.protectAgain) return verdict;
    } else if (verdict.kind != TargetVerdict::Trusted) {
      // A folder above is told by its name: the target's own text is about the target.
      if (!isTarget) verdict.kind = TargetVerdict::Untrusted;
      return verdict;
    }
    held.handle = std::move(handle);
    chain.folders.push_back(std::move(held));
    if (isTarget) {
      chain.targetExists = true;
      return JudgeContents(path);
    }
  }
  return TargetVerdict();
}

}  // namespace

TargetVerdict JudgeTargetChain(const std::string& folder, TargetChain& chain) {
  chain.clear();
  TargetVerdict verdict = JudgeEachFolder(folder, chain);
  if (verdict.kind != TargetVerdict::Trusted) chain.clear();
  return verdict;
}

bool AcceptTarget(InstallView& view, TargetChain& chain) {
  chain.clear();
  const std::string typed = Context.TargetFolder;
  std::string folder;
  if (const char* refusal = ResolveTargetFolder(typed, folder)) {
    InstallLogFormat("Target folder %s refused: it %s", typed.c_str(), refusal);
    Refuse(view, IDS_TARGET_NOT_ALLOWED, typed);
    return false;
  }
  if (_stricmp(WithBackslash(typed).c_str(), WithBackslash(folder).c_str()) != 0) {
    InstallLogFormat("Target folder %s is %s", typed.c_str(), folder.c_str());
  }
  TargetVerdict verdict = JudgeTargetChain(folder, chain);
  if (verdict.kind != TargetVerdict::Trusted) {
    InstallLogFormat("Target folder %s refused: %s: %s", folder.c_str(), verdict.folder.c_str(), verdict.why.c_str());
    Refuse(view, verdict.kind == TargetVerdict::Foreign ? IDS_TARGET_REFUSED : IDS_TARGET_UNTRUSTED,
           verdict.kind == TargetVerdict::Foreign ? typed : verdict.folder);
    return false;
  }
  for (const HeldFolder& held : chain.folders) {
    if (!held.protectAgain) continue;
    if (!ProtectHeldFolder(held)) {
      InstallLogFormat("Target folder %s refused: %s: other users may change it, and it cannot be protected",
                       folder.c_str(), held.path.c_str());
      chain.clear();
      Refuse(view, IDS_TARGET_UNTRUSTED, held.path);
      return false;
    }
    InstallLogFormat("Folder %s, made by an earlier install, protected again", held.path.c_str());
  }
  // The folder as it was typed keeps its closing backslash in what the run shows.
  if (!typed.empty() && IsSlash(typed.back())) folder = WithBackslash(folder);
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, folder.c_str());
  return true;
}
