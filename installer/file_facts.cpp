/*
 * Collects what Windows reports about one path: its kind, link count, identity, owner and whether
 * other accounts may write to it. AskSettingsFile reads the attributes by name, then opens the
 * object and takes the remaining facts from that one handle. ReadSecurityFacts turns the owner and
 * access list into an owner class and a yes or no on writing.
 */
#include "file_facts.h"

#include <aclapi.h>

#include "handles.h"
#include "trust.h"

SettingsFileQuestions SetupFileAnswers = AskSettingsFile;

namespace {

// S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464, the service that
// owns the system's own files.
bool IsTrustedInstaller(PSID sid) {
  static const DWORD kRids[] = {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u};
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  UniqueSid installer;
  // The count 6 must match the entries in kRids. If the SID cannot be built, the owner is simply
  // not recognised here.
  if (!AllocateAndInitializeSid(&authority, 6, kRids[0], kRids[1], kRids[2], kRids[3], kRids[4], kRids[5], 0, 0,
                                installer.put())) {
    return false;
  }
  return EqualSid(sid, installer.get()) != FALSE;
}

bool IsRunningAccount(PSID sid) {
  PSID user = trust::ProcessUser();
  return user != nullptr && EqualSid(sid, user);
}

// Validity is checked first because the SID comparisons need a valid SID. The first match wins:
// when setup runs as LocalSystem, its own files report System, not RunningAccount.
FileOwner OwnerOf(PSID owner) {
  if (owner == nullptr || !IsValidSid(owner)) return FileOwner::Unknown;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return FileOwner::Administrators;
  if (IsWellKnownSid(owner, WinLocalSystemSid)) return FileOwner::System;
  if (IsTrustedInstaller(owner)) return FileOwner::TrustedInstaller;
  if (IsRunningAccount(owner)) return FileOwner::RunningAccount;
  return FileOwner::Other;
}

}  // namespace

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  // An identity that could not be read matches nothing, not even another unread one.
  return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// `facts.folder` must be set before the call, since it selects the rule the access list is judged
// by.
void ReadSecurityFacts(PSID owner, PACL dacl, SettingsFileFacts& facts) {
  facts.owner = OwnerOf(owner);
  // The one rule of the plug-in and the launcher: every kind of allow entry counts.
  const trust::TrustRole role = facts.folder ? trust::TrustRole::OwnedFolder : trust::TrustRole::File;
  facts.othersMayWrite = trust::AccessListRefusal(dacl, role, trust::ProcessUser()) != nullptr;
}

SettingsFileFacts AskSettingsFile(const char* path) {
  SettingsFileFacts facts;
  if (path == nullptr || path[0] == '\0') return facts;
  // The attributes of the name itself: a link reports itself as a reparse point.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
  facts.exists = true;
  facts.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.reparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;

  // Backup semantics are needed to open a folder, and the reparse flag opens a link itself instead
  // of its target.
  UniqueFile file(CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return facts;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file.get(), &information)) {
    facts.linkCount = information.nNumberOfLinks;
    // Only ever adds the mark: a link seen by either look stays a link.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) facts.reparsePoint = true;
    facts.identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow, true};
  }
  // Both will point into `descriptor`, so they are valid only while it lives and are not freed
  // themselves.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, descriptor.put()) == ERROR_SUCCESS) {
    ReadSecurityFacts(owner, dacl, facts);
  } else {
    facts.othersMayWrite = true;  // unknown rights are not trusted
  }
  return facts;
}
