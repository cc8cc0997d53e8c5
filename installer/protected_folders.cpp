/*
 * Answers whether a path is, or contains, a folder that must not be deleted. The first question
 * builds one set and keeps it: account names come from the registry's profile list, each SID key
 * is parsed and looked up, and then drive roots and shell folders are added, with the current
 * user's folders repeated for the other accounts. Later questions only search that set, until
 * ForgetProtectedFolders clears the file's shared state. Entries end in a backslash, and the
 * queries bring their path into the same form before comparing.
 */
#include "protected_folders.h"

#include <shlobj.h>

#include <cstdio>

#include "handles.h"
#include "paths.h"
#include "syslib.h"

namespace {

const char kProfileListKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// The shell's folder numbers run below this.
const int kShellFolderCount = 255;

AccountNameSet CollectedNames;
bool NamesCollected = false;
FolderSet ProtectedFolders;
bool FoldersBuilt = false;

unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

void AppendBackslash(std::string& path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
}

// The current path of a shell folder and the shell's answer; the path is empty when
// the shell has none.
HRESULT ShellFolderText(int csidl, std::string& path) {
  char buffer[MAX_PATH];
  HRESULT result = QueryShellFolder(csidl, buffer);
  path = buffer;
  return result;
}

bool LookUpAccountName(const SidSpec& spec, std::string& name) {
  SID_IDENTIFIER_AUTHORITY authority = spec.authority;
  UniqueSid sid;
  const DWORD* sub = spec.subAuthority;
  if (!AllocateAndInitializeSid(&authority, spec.count, sub[0], sub[1], sub[2], sub[3], sub[4], sub[5], sub[6],
                                sub[7], sid.put())) {
    return false;
  }
  char account[256];
  char domain[256];
  DWORD accountSize = sizeof account;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use;
  if (!LookupAccountSidA(nullptr, sid.get(), account, &accountSize, domain, &domainSize, &use)) return false;
  name = account;
  return true;
}

}  // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  size_t length = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // With equal leading characters the shorter text sorts first, so a folder comes directly before
  // everything below it; HoldsProtectedFolder depends on this order.
  return a.size() < b.size();
}

// For "S-1-5-21-7" the fields are 1, 5, 21, 7: the authority becomes 5 and the two sub-authorities
// 21 and 7. The revision is read but not stored.
bool ParseSidText(const char* text, SidSpec* sid) {
  *sid = SidSpec{};
  if (text == nullptr || text[0] != 'S') return false;
  // Revision, authority and up to eight sub-authorities.
  DWORD fields[10];
  int count = 0;
  const char* p = text + 1;
  while (count < 10 && p[0] == '-' && p[1] >= '0' && p[1] <= '9') {
    unsigned long long value = 0;
    // Digits stop being taken once the value passes 32 bits, so the 64-bit sum cannot overflow.
    ++p;
    while (*p >= '0' && *p <= '9' && value <= 0xFFFFFFFFull) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    if (value > 0xFFFFFFFFull) break;
    fields[count++] = static_cast<DWORD>(value);
  }
  if (count < 3) return false;
  DWORD authority = fields[1];
  sid->authority.Value[0] = 0;
  sid->authority.Value[1] = 0;
  // The authority is six bytes, highest first, so a 32-bit number fills the last four.
  sid->authority.Value[2] = static_cast<BYTE>(authority >> 24);
  sid->authority.Value[3] = static_cast<BYTE>(authority >> 16);
  sid->authority.Value[4] = static_cast<BYTE>(authority >> 8);
  sid->authority.Value[5] = static_cast<BYTE>(authority);
  sid->count = static_cast<BYTE>(count - 2);
  for (int i = 0; i < sid->count; ++i) sid->subAuthority[i] = fields[i + 2];
  return true;
}

void CollectAccountNames() {
  if (NamesCollected) return;
  NamesCollected = true;
  CollectedNames.clear();
  UniqueKey profiles;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kProfileListKey, profiles.put()) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    char name[1000];
    // The call overwrites the size with the name's length, so it is set anew for each key.
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(profiles.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    SidSpec spec;
    std::string account;
    if (ParseSidText(name, &spec) && LookUpAccountName(spec, account)) CollectedNames.insert(account);
  }
}

// Does not collect by itself: the set is empty until CollectAccountNames has run.
const AccountNameSet& AccountNames() { return CollectedNames; }

void ForgetProtectedFolders() {
  NamesCollected = false;
  FoldersBuilt = false;
  CollectedNames.clear();
  ProtectedFolders.clear();
}

void AddSpecialFolder(FolderSet& folders, const std::string& folder, const std::string& profileFolder,
                      const std::string& userSegment, const AccountNameSet& names) {
  folders.insert(folder);
  if (profileFolder.empty() || ContainsNoCase(folder.c_str(), profileFolder.c_str()) < 0) return;
  int at = ContainsNoCase(folder.c_str(), userSegment.c_str());
  if (at < 0) return;
  // With "C:\Users\Ann\Desktop\" and the segment "\Ann\", the match is at 8, leaving "C:\Users"
  // and "Desktop\"; for the account Bob this gives "C:\Users\Bob\Desktop\".
  std::string prefix = folder.substr(0, static_cast<size_t>(at));
  std::string suffix = folder.substr(static_cast<size_t>(at) + userSegment.size());
  for (const std::string& name : names) {
    std::string variant = prefix;
    AppendBackslash(variant);
    variant += name;
    AppendBackslash(variant);
    variant += suffix;
    folders.insert(variant);
  }
}

FolderSet MakeProtectedFolders(const AccountNameSet& names) {
  FolderSet folders;
  std::string profileFolder;
  ShellFolderText(CSIDL_PROFILE, profileFolder);
  // The closing backslash keeps the profile "C:\Users\Ann" from matching "C:\Users\Anna\". An
  // empty path stays empty, which turns off the variants in AddSpecialFolder.
  AppendBackslash(profileFolder);

  char userName[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("UserName", userName, sizeof userName);
  // A result as large as the buffer means the name did not fit, and the buffer's content cannot be
  // used.
  if (length >= sizeof userName) userName[0] = '\0';
  std::string userSegment = std::string("\\") + userName + "\\";

  for (char drive = 'a'; drive <= 'z'; ++drive) {
    char root[8];
    snprintf(root, sizeof root, "%c:\\", drive);
    folders.insert(root);
  }

  for (int csidl = 0; csidl < kShellFolderCount; ++csidl) {
    std::string folder;
    HRESULT result = ShellFolderText(csidl, folder);
    if ((result != S_OK && result != S_FALSE) || folder.empty()) continue;
    AppendBackslash(folder);
    AddSpecialFolder(folders, folder, profileFolder, userSegment, names);
  }
  return folders;
}

void BuildProtectedFolders() {
  if (FoldersBuilt) return;
  FoldersBuilt = true;
  // The names must be collected first, since the variants for other profiles are made from them.
  CollectAccountNames();
  ProtectedFolders = MakeProtectedFolders(CollectedNames);
}

bool IsProtectedFolder(const char* path) {
  BuildProtectedFolders();
  if (path == nullptr) return false;
  std::string folder = path;
  AppendBackslash(folder);
  return ProtectedFolders.count(folder) != 0;
}

bool HoldsProtectedFolder(const char* path) {
  BuildProtectedFolders();
  // An empty path would stay empty and land on the set's first entry, so it is answered here.
  if (path == nullptr || path[0] == '\0') return false;
  std::string folder = path;
  AppendBackslash(folder);
  // The set is ordered without case, so every folder that begins with `folder` comes
  // at or right after the place `folder` would take.
  auto next = ProtectedFolders.lower_bound(folder);
  // For "C:\Users" the search text is "C:\Users\", and an entry such as "C:\Users\Ann\Desktop\"
  // has it at position 0. An exact match counts too.
  return next != ProtectedFolders.end() && ContainsNoCase(next->c_str(), folder.c_str()) == 0;
}
