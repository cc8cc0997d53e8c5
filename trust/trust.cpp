#include "trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

namespace trust {

namespace {

const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Changing the owner or the access list gives every other right.
constexpr ACCESS_MASK kRepermitRights = WRITE_DAC | WRITE_OWNER;

bool IsTrustedInstaller(PSID sid) {
  PSID trustedInstaller = nullptr;
  if (!ConvertStringSidToSidA(kTrustedInstaller, &trustedInstaller)) return false;
  bool same = EqualSid(sid, trustedInstaller) != FALSE;
  LocalFree(trustedInstaller);
  return same;
}

ACCESS_MASK MapForFiles(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

// The account of an allow entry and its rights, or false when the entry is not an
// allow entry of a kind read here (deny entries are answered apart).
struct AllowEntry {
  ACCESS_MASK mask = 0;
  PSID sid = nullptr;
};

bool IsDenyEntry(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Reads an allow entry of any kind; false for an entry it cannot read whole.
bool ReadAllowEntry(const ACE_HEADER* header, AllowEntry& entry) {
  const BYTE* start = reinterpret_cast<const BYTE*>(header);
  size_t sidOffset = 0;
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      sidOffset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
      break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      if (header->AceSize < offsetof(ACCESS_ALLOWED_OBJECT_ACE, ObjectType)) return false;
      DWORD flags = 0;
      memcpy(&flags, start + offsetof(ACCESS_ALLOWED_OBJECT_ACE, Flags), sizeof flags);
      // The two type GUIDs are there only when their flags say so; the SID follows.
      sidOffset = offsetof(ACCESS_ALLOWED_OBJECT_ACE, ObjectType);
      if (flags & ACE_OBJECT_TYPE_PRESENT) sidOffset += sizeof(GUID);
      if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) sidOffset += sizeof(GUID);
      break;
    }
    default:
      return false;
  }
  // The smallest SID is 8 bytes; the rest must lie inside the entry.
  if (header->AceSize < sidOffset + 8) return false;
  PSID sid = const_cast<BYTE*>(start + sidOffset);
  if (!IsValidSid(sid) || sidOffset + GetLengthSid(sid) > header->AceSize) return false;
  memcpy(&entry.mask, start + sizeof(ACE_HEADER), sizeof entry.mask);
  entry.sid = sid;
  return true;
}

bool ReadFactsFromSystem(HANDLE handle, ObjectSecurity& security) { return security.Read(handle); }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

ObjectFactsReader g_readObjectFacts = ReadFactsFromSystem;

bool IsOurAccount(PSID sid, PSID user) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsTrustedInstaller(sid) || (user != nullptr && IsValidSid(user) && EqualSid(sid, user));
}

ACCESS_MASK ForbiddenRights(TrustRole role) {
  switch (role) {
    case TrustRole::File:
      return FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | kRepermitRights;
    case TrustRole::OwnedFolder:
      // FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY are the folder's names for the
      // write and append rights.
      return FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | kRepermitRights;
    case TrustRole::FolderAbove:
      return FILE_DELETE_CHILD | DELETE | kRepermitRights;
  }
  return FILE_ALL_ACCESS;
}

const char* AccessListRefusal(PACL dacl, TrustRole role, PSID user) {
  if (dacl == nullptr) return "it has no access list, so every account may change it";
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return "its access list cannot be read";
  const ACCESS_MASK forbidden = ForbiddenRights(role);
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return "its access list cannot be read";
    auto* header = static_cast<ACE_HEADER*>(raw);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // applies to what it holds only
    // A deny entry never makes up for an allow entry elsewhere in the list.
    if (IsDenyEntry(header->AceType)) continue;
    AllowEntry entry;
    // An entry of a kind not read here could grant anything.
    if (!ReadAllowEntry(header, entry)) return "its access list holds an entry of an unknown kind";
    if ((MapForFiles(entry.mask) & forbidden) == 0) continue;
    if (!IsOurAccount(entry.sid, user)) return "another account may change it";
  }
  return nullptr;
}

const char* TrustRefusal(const ObjectFacts& facts, TrustRole role, PSID user) {
  if (!facts.plain) return "it is a link or has more than one name";
  // The owner may always change the access list.
  if (!IsOurAccount(facts.owner, user)) return "another account owns it";
  return AccessListRefusal(facts.dacl, role, user);
}

namespace {

std::vector<BYTE> ReadTokenUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  bool got = needed != 0 && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed);
  CloseHandle(token);
  if (!got) buffer.clear();
  return buffer;
}

}  // namespace

PSID ProcessUser() {
  // Made once, also when a browser's threads ask at the same time.
  static const std::vector<BYTE> tokenUser = ReadTokenUser();
  if (tokenUser.empty()) return nullptr;
  return reinterpret_cast<const TOKEN_USER*>(tokenUser.data())->User.Sid;
}

bool ObjectSecurity::Read(HANDLE handle) {
  // The attributes and the names only: GetFileInformationByHandle also asks for the
  // volume's serial number, which under Wine costs the mount manager a round trip
  // for every file that an install over an earlier one judges.
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  const bool folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts_.plain = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && (folder || standard.NumberOfLinks == 1);
  LocalFree(descriptor_);
  descriptor_ = nullptr;
  // Into a buffer of ours: GetSecurityInfo asks the system for the size first, a
  // second round trip per element judged. A descriptor that does not fit is asked
  // for once more at the size the system gives.
  DWORD size = 1024;
  for (int attempt = 0; attempt < 2 && descriptor_ == nullptr; ++attempt) {
    descriptor_ = LocalAlloc(LMEM_FIXED, size);
    if (descriptor_ == nullptr) return false;
    DWORD needed = 0;
    if (GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor_, size,
                                &needed)) {
      break;
    }
    const bool larger = GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > size;
    LocalFree(descriptor_);
    descriptor_ = nullptr;
    if (!larger) return false;
    size = needed;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (descriptor_ == nullptr || !GetSecurityDescriptorOwner(descriptor_, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted)) {
    return false;
  }
  facts_.owner = owner;
  // No access list at all reads as GetSecurityInfo gives it: none.
  facts_.dacl = present ? dacl : nullptr;
  return true;
}

bool IsAbsoluteLocalPath(const std::string& path) {
  if (path.size() < 3 || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
      path[1] != ':' || path[2] != '\\') {
    return false;
  }
  // Every part after the root names something: no empty, "." or ".." part, and no
  // second stream or device spelling.
  std::vector<std::string> parts = SplitPath(path.substr(3));
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find_first_of(":/*?\"<>|") != std::string::npos) {
      return false;
    }
  }
  return true;
}

FileTrust OpenTrustedFile(const std::string& path, UniqueFile& held) {
  held.reset(CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) {
    DWORD error = GetLastError();
    // Only a file that is not there is missing; one that cannot be opened (held
    // open for writing by someone, or denied) is not believed either.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileTrust::Missing : FileTrust::Refused;
  }
  ObjectSecurity security;
  if (!g_readObjectFacts(held.get(), security) || !IsTrusted(security.facts(), TrustRole::File, ProcessUser())) {
    held.reset();
    return FileTrust::Refused;
  }
  return FileTrust::Trusted;
}

// Walks a path from the drive root down, judging and holding each element.
class ChainWalk {
 public:
  // Elements are counted from the first folder below the drive root (1); those from
  // `ownedFrom` on are owned folders. The last one is a file when `lastIsFile`.
  static FileTrust Open(const std::vector<std::string>& parts, bool lastIsFile, size_t ownedFrom, HeldPath& held);
  static FileTrust NotAFullPath(const std::string& path, HeldPath& held);
};

namespace {

constexpr size_t kNoneOwned = static_cast<size_t>(-1);

// The index in `parts` of ownedRoot's last folder when `parts` (up to and including
// `last`) lies in it or is it; kNoneOwned otherwise.
size_t OwnedFrom(const std::vector<std::string>& parts, size_t last, const std::string& ownedRoot) {
  std::string root = ownedRoot;
  while (root.size() > 3 && root.back() == '\\') root.pop_back();
  if (!IsAbsoluteLocalPath(root)) return kNoneOwned;
  std::vector<std::string> rootParts = SplitPath(root);
  if (rootParts.size() < 2 || rootParts.size() > last + 1) return kNoneOwned;
  for (size_t i = 0; i < rootParts.size(); ++i) {
    if (!EqualNoCase(rootParts[i], parts[i])) return kNoneOwned;
  }
  return rootParts.size() - 1;
}

}  // namespace

FileTrust ChainWalk::Open(const std::vector<std::string>& parts, bool lastIsFile, size_t ownedFrom, HeldPath& held) {
  held.reset();
  held.why_.clear();
  held.where_.clear();
  PSID user = ProcessUser();
  const size_t last = parts.size() - 1;
  std::string current = parts[0];
  for (size_t i = 1; i <= last; ++i) {
    current += '\\';
    current += parts[i];
    const bool isFile = lastIsFile && i == last;
    // Read access takes part in sharing (attributes and READ_CONTROL alone do
    // not): while held, nobody can rename, delete or rewrite the element, nor
    // rename another into a held folder. Backup semantics open a folder in the
    // file's place too, so that it is refused as what it is.
    UniqueFile handle(CreateFileA(current.c_str(), isFile ? GENERIC_READ | READ_CONTROL
                                                          : FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
      DWORD error = GetLastError();
      held.reset();
      held.where_ = current;
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        held.why_ = current + ": not there";
        return FileTrust::Missing;
      }
      held.why_ = current + ": cannot be opened to be checked";
      return FileTrust::Refused;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information)) {
      held.reset();
      held.where_ = current;
      held.why_ = current + ": cannot be looked at";
      return FileTrust::Refused;
    }
    const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder == isFile) {
      held.reset();
      held.where_ = current;
      held.why_ = current + (isFile ? ": a folder where a file must be" : ": not a folder");
      return FileTrust::Refused;
    }
    ObjectSecurity security;
    if (!g_readObjectFacts(handle.get(), security)) {
      held.reset();
      held.where_ = current;
      held.why_ = current + ": its owner and access cannot be read";
      return FileTrust::Refused;
    }
    TrustRole role = isFile ? TrustRole::File : i >= ownedFrom ? TrustRole::OwnedFolder : TrustRole::FolderAbove;
    if (const char* refusal = TrustRefusal(security.facts(), role, user)) {
      held.reset();
      held.where_ = current;
      held.why_ = current + ": " + refusal;
      return FileTrust::Refused;
    }
    if (isFile) {
      held.file_ = std::move(handle);
    } else {
      held.folders_.push_back(std::move(handle));
    }
  }
  return FileTrust::Trusted;
}

FileTrust ChainWalk::NotAFullPath(const std::string& path, HeldPath& held) {
  held.reset();
  held.where_.clear();
  held.why_ = path + ": not a full local path";
  return FileTrust::Refused;
}

FileTrust OpenTrustedPath(const std::string& path, const std::string& ownedRoot, HeldPath& held) {
  if (!IsAbsoluteLocalPath(path)) return ChainWalk::NotAFullPath(path, held);
  std::vector<std::string> parts = SplitPath(path);
  const size_t folder = parts.size() - 2;  // the file's own folder (0: the drive root)
  size_t ownedFrom = OwnedFrom(parts, folder, ownedRoot);
  return ChainWalk::Open(parts, true, ownedFrom == kNoneOwned ? folder : ownedFrom, held);
}

FileTrust OpenTrustedSharedFile(const std::string& path, HeldPath& held) {
  if (!IsAbsoluteLocalPath(path)) return ChainWalk::NotAFullPath(path, held);
  return ChainWalk::Open(SplitPath(path), true, kNoneOwned, held);
}

FileTrust OpenTrustedFolder(const std::string& folder, const std::string& ownedRoot, HeldPath& held) {
  std::string path = folder;
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (!IsAbsoluteLocalPath(path)) return ChainWalk::NotAFullPath(path, held);
  std::vector<std::string> parts = SplitPath(path);
  return ChainWalk::Open(parts, false, OwnedFrom(parts, parts.size() - 1, ownedRoot), held);
}

}  // namespace trust
