/*
 * Decides whether a file can be believed, by asking who could have changed it. OpenTrustedFile
 * opens the path, reads owner, DACL and link state from that handle through g_readObjectFacts, and
 * hands them to IsTrustedObject with the account from ProcessUser. The object passes only if its
 * owner, and every account granted a changing right, is an administrator, the system, the
 * installer service or that user. Whatever cannot be read counts against the object.
 */
#include "file_trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace {

// Rights that let an account change what the object holds, put another object in
// its place or give itself more rights. Reading and attribute changes are harmless.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

bool IsTrustedInstaller(PSID sid) {
  PSID trustedInstaller = nullptr;
  if (!ConvertStringSidToSidA(kTrustedInstaller, &trustedInstaller)) return false;
  bool same = EqualSid(sid, trustedInstaller) != FALSE;
  LocalFree(trustedInstaller);
  return same;
}

// A null user, which ProcessUser returns on failure, matches nobody, so only the fixed accounts
// remain.
bool IsTrustedAccount(PSID sid, PSID user) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) ||
         IsTrustedInstaller(sid) || (user != nullptr && EqualSid(sid, user));
}

bool ReadFactsFromSystem(HANDLE handle, ObjectSecurity& security) { return security.Read(handle); }

}  // namespace

ObjectFactsReader g_readObjectFacts = ReadFactsFromSystem;

bool IsTrustedObject(const ObjectFacts& facts, PSID user) {
  // A null DACL grants everyone full access, so it is refused; an empty one grants nothing and
  // passes the loop below.
  if (!facts.plain || !IsTrustedAccount(facts.owner, user) || facts.dacl == nullptr) return false;
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(facts.dacl, &size, sizeof size, AclSizeInformation)) return false;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(facts.dacl, i, &entry)) return false;
    auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // applies to children only
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // An allowing entry of a kind not read here could grant anything.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // An entry with only FILE_READ_DATA may name any account; add FILE_WRITE_DATA and its account
    // must pass the next check.
    if ((allowed->Mask & kChangingRights) == 0) continue;
    if (!IsTrustedAccount(reinterpret_cast<PSID>(&allowed->SidStart), user)) return false;
  }
  return true;
}

PSID ProcessUser() {
  static std::vector<BYTE> tokenUser;
  if (tokenUser.empty()) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD needed = 0;
    // This call is meant to fail: it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    bool got = needed != 0 && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed);
    CloseHandle(token);
    if (!got) return nullptr;
    // Swapping keeps the buffer's address, which matters because the Sid pointer inside points
    // into that same buffer. A failure leaves the cache empty, so the next call tries again.
    tokenUser.swap(buffer);
  }
  return reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

bool ObjectSecurity::Read(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return false;
  const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A file with a second hard link can also be reached under another name, so exactly one is
  // required; folders are exempt from the count.
  facts_.plain = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                 (folder || information.nNumberOfLinks == 1);
  LocalFree(descriptor_);
  descriptor_ = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor_) != ERROR_SUCCESS) {
    descriptor_ = nullptr;
    return false;
  }
  // Both pointers lie inside descriptor_ and last only until it is freed.
  facts_.owner = owner;
  facts_.dacl = dacl;
  return true;
}

FileTrust OpenTrustedFile(const std::string& path, UniqueFile& held) {
  // Sharing only reads keeps others from writing, deleting or renaming the file while held is
  // open. A reparse point is opened itself, not followed, so Read can see it.
  held.reset(CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) {
    DWORD error = GetLastError();
    // Only a file that is not there is missing; one that cannot be opened (held
    // open for writing by someone, or denied) is not believed either.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileTrust::Missing : FileTrust::Refused;
  }
  ObjectSecurity security;
  if (!g_readObjectFacts(held.get(), security) || !IsTrustedObject(security.facts(), ProcessUser())) {
    held.reset();
    return FileTrust::Refused;
  }
  return FileTrust::Trusted;
}

// "C:\x" passes; "C:x", "C:/x" and "\\server\x" do not.
bool IsAbsoluteLocalPath(const std::string& path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}
