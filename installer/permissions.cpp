/*
 * Adds access entries to files and folders, and makes a shared settings file one that the Users
 * group can read but not write. The replaceable calls go through SecurityApi, which binds its
 * library on first use and throws Win32Error when the library or an entry is missing; the grant
 * functions turn that into a notice, a log line and false. ClaimSharedSettingsFile judges the
 * facts about a file, then keeps or remakes it, and remembers its identity so that a later claim
 * in the same run knows it again.
 */
#include "permissions.h"

#include "handles.h"
#include "log.h"
#include "paths.h"
#include "syslib.h"
#include "trust.h"
#include "view.h"

#include <cstring>
#include <vector>

// A changed constant stops the build. 0x1200A9 is FILE_GENERIC_READ (0x120089) with
// FILE_GENERIC_EXECUTE (0x1200A0); 0x1301BF adds FILE_GENERIC_WRITE (0x120116) and DELETE
// (0x10000). Neither holds WRITE_DAC or WRITE_OWNER, so a holder cannot change the access list or
// the owner through it.
static_assert(kSharedSettingsAccess == 0x1200A9, "read and execute");
static_assert(kMachineSettingsAccess == 0x1301BF, "modify");

// The SID S-1-5-32-545. It is the same on each Windows language, while the group's name is
// translated. Only the first two values count; the zeros fill the eight places
// AllocateAndInitializeSid takes.
const SidSpec UsersGroupSid = {
    {SECURITY_NT_AUTHORITY}, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0}};

namespace {

const char kErrorCaption[] = "ipermit error";

// The person is told of a failed security call that carries a notice.
void TellFailure(InstallView* view, const Win32Error& error) {
  if (view != nullptr && error.notice() != nullptr) view->SystemNotice(kErrorCaption, error.notice(), kErrorCaption);
}

// A call whose entry point is missing must not be made; the grant then fails.
template <typename Fn>
Fn Require(Fn entry, const char* name, const char* library) {
  if (entry == nullptr) {
    InstallLogFormat("%s not found in %s", name, library);
    throw Win32Error(ERROR_PROC_NOT_FOUND);
  }
  return entry;
}

// Owns one SID and frees it through the same SecurityApi that made it, which must therefore
// outlive the holder. out() is for a single allocation: a second one would overwrite the pointer
// without freeing the first SID.
class SidHolder {
 public:
  explicit SidHolder(SecurityApi& api) : api_(api) {}
  ~SidHolder() {
    if (sid_ == nullptr) return;
    // FreeSid can throw when its entry is missing, and an exception that leaves a destructor ends
    // the program.
    try {
      api_.FreeSid(sid_);
    } catch (const Win32Error&) {
      // Only a missing FreeSid gets here; the SID is then left to the process end.
    }
  }
  SidHolder(const SidHolder&) = delete;
  SidHolder& operator=(const SidHolder&) = delete;
  PSID get() const { return sid_; }
  PSID* out() { return &sid_; }

 private:
  SecurityApi& api_;
  PSID sid_ = nullptr;
};

// The shared settings file this run made or took over.
FileIdentity ClaimedSharedSettings;

// An owner that could not be determined counts as untrusted, so such a file is remade rather than
// kept.
bool TrustedOwner(FileOwner owner) { return owner != FileOwner::Other && owner != FileOwner::Unknown; }


// `count` says how many of the two values are used; with 1, as for the local system account,
// `second` has no effect.
bool MakeWellKnownSid(BYTE count, DWORD first, DWORD second, UniqueSid& sid) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  return AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, sid.put()) != FALSE;
}

// Removes the name itself: a link goes as a link, and what it leads to stays.
bool RemoveSettingsName(const char* path, const SettingsFileFacts& facts) {
  // A real folder is never removed here; only a folder that is a link goes, and RemoveDirectoryA
  // does not touch its target.
  if (facts.folder) return facts.reparsePoint && RemoveDirectoryA(path);
  // DeleteFileIfPresent would reset the attributes first, and those belong to the file under all
  // its hard links, so a linked name is deleted directly.
  if (facts.reparsePoint || facts.linkCount > 1) return DeleteFileA(path) != FALSE;
  return DeleteFileIfPresent(path);
}

// A new empty file; fails when anything has taken the name meanwhile.
bool MakePlainFile(const char* path) {
  UniqueFile file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

bool IsNtPlatform() {
  OSVERSIONINFOA info = {};
  // GetVersionExA fails unless the structure's size is filled in beforehand.
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const char* fileName) : fileName_(fileName != nullptr ? fileName : "") {}

DynamicLibrary::~DynamicLibrary() = default;

// Loads on the first call and returns the kept handle afterwards. A failure throws instead of
// returning null and leaves the handle null, so the next call tries again.
HMODULE DynamicLibrary::load() {
  if (handle_ == nullptr) {
    handle_ = LoadSystemLibrary(fileName_.c_str());
    if (handle_ == nullptr) {
      throw Win32Error(GetLastError(), "LoadLibrary failed");
    }
  }
  return handle_;
}

// Entry addresses taken from the library are stale after this. The SecurityApi calls run load()
// first, which looks them up again once the handle is null.
void DynamicLibrary::unload() {
  if (handle_ != nullptr) {
    FreeLibrary(handle_);
    handle_ = nullptr;
  }
}

SecurityApi::SecurityApi(const char* fileName) : DynamicLibrary(fileName) {}

HMODULE SecurityApi::load() {
  // Must be read before the base class loads, because afterwards the handle is set either way and
  // the entries would never be looked up.
  bool wasLoaded = handle() != nullptr;
  HMODULE module = DynamicLibrary::load();
  if (!wasLoaded) {
    // A missing entry does not fail the load; Require reports it when that particular call is
    // made.
    allocateAndInitializeSid_ = LookUpEntry<AllocateAndInitializeSidFn>(module, "AllocateAndInitializeSid");
    getNamedSecurityInfoA_ = LookUpEntry<GetNamedSecurityInfoAFn>(module, "GetNamedSecurityInfoA");
    setEntriesInAclA_ = LookUpEntry<SetEntriesInAclAFn>(module, "SetEntriesInAclA");
    setNamedSecurityInfoA_ = LookUpEntry<SetNamedSecurityInfoAFn>(module, "SetNamedSecurityInfoA");
    setSecurityInfo_ = LookUpEntry<SetSecurityInfoFn>(module, "SetSecurityInfo");
    freeSid_ = LookUpEntry<FreeSidFn>(module, "FreeSid");
    ++timesResolved_;
  }
  return module;
}

// `subAuthority` must point to eight values whatever `count` says, since all eight are read.
BOOL SecurityApi::AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count,
                                           const DWORD* subAuthority, PSID* sid) {
  load();
  auto entry = Require(allocateAndInitializeSid_, "AllocateAndInitializeSid", fileName());
  return entry(authority, count, subAuthority[0], subAuthority[1], subAuthority[2], subAuthority[3],
               subAuthority[4], subAuthority[5], subAuthority[6], subAuthority[7], sid);
}

// Asks for the access list alone. `dacl` points into the returned descriptor, so it is valid only
// until the caller frees that with LocalFree.
DWORD SecurityApi::GetNamedSecurityInfoA(LPCSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                         PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
  load();
  auto entry = Require(getNamedSecurityInfoA_, "GetNamedSecurityInfoA", fileName());
  return entry(path, type, what, nullptr, nullptr, dacl, nullptr, descriptor);
}

DWORD SecurityApi::SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl, PACL* newAcl) {
  load();
  auto entry = Require(setEntriesInAclA_, "SetEntriesInAclA", fileName());
  return entry(count, entries, oldAcl, newAcl);
}

DWORD SecurityApi::SetNamedSecurityInfoA(LPSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                         PACL dacl) {
  load();
  auto entry = Require(setNamedSecurityInfoA_, "SetNamedSecurityInfoA", fileName());
  return entry(path, type, what, nullptr, nullptr, dacl, nullptr);
}

// Works on an open handle, so the object changed is the one the caller has examined, even if its
// name has since gone to another. `owner` may be null when `what` does not ask for the owner to be
// set.
DWORD SecurityApi::SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner,
                                   PACL dacl) {
  load();
  auto entry = Require(setSecurityInfo_, "SetSecurityInfo", fileName());
  return entry(handle, type, what, owner, nullptr, dacl, nullptr);
}

PVOID SecurityApi::FreeSid(PSID sid) {
  load();
  auto entry = Require(freeSid_, "FreeSid", fileName());
  return entry(sid);
}

namespace {

SecurityApi* replacedApi = nullptr;

}  // namespace

// The process's own instance is made on the first call; a replacement wins as long as one is set.
SecurityApi& ProcessSecurityApi() {
  static SecurityApi api;
  return replacedApi != nullptr ? *replacedApi : api;
}

// Null brings the process's own instance back. A replacement is not owned and must stay alive
// while it is set.
void UseSecurityApi(SecurityApi* api) { replacedApi = api; }

EXPLICIT_ACCESS_A MakeAccessEntry(DWORD accessMask, DWORD inheritance, PSID sid) {
  EXPLICIT_ACCESS_A entry = {};
  entry.grfAccessPermissions = accessMask;
  // SET_ACCESS replaces the rights this SID already has in the list instead of adding to them; the
  // entries of other accounts are not affected.
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = inheritance;
  entry.Trustee.pMultipleTrustee = nullptr;
  entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  // With TRUSTEE_IS_SID this field carries the SID pointer itself, not a name, so the SID must
  // outlive the entry.
  entry.Trustee.ptstrName = static_cast<LPSTR>(sid);
  return entry;
}

bool GrantAccess(const char* path, DWORD accessMask, DWORD inheritance, const SidSpec& sidSpec, InstallView& view) {
  return GrantAccessThrough(ProcessSecurityApi(), path, accessMask, inheritance, sidSpec, view);
}

bool GrantAccessThrough(SecurityApi& api, const char* path, DWORD accessMask, DWORD inheritance,
                        const SidSpec& sidSpec, InstallView& view) {
  if (!IsNtPlatform() || path == nullptr) return false;

  // One trailing separator goes, so a folder is named as the security functions
  // expect; a drive root keeps its own.
  std::string target = path;
  size_t length = target.size();
  // "C:\Data\" becomes "C:\Data", while "C:\" stays because a colon stands before its separator.
  if (length >= 2 && (target[length - 1] == '\\' || target[length - 1] == '/') && target[length - 2] != ':') {
    target.pop_back();
  }

  try {
    // Declared in reverse release order: new DACL, descriptor, SID.
    SidHolder sid(api);
    UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    UniqueLocal<PACL> newDacl;

    SID_IDENTIFIER_AUTHORITY authority = sidSpec.authority;
    if (!api.AllocateAndInitializeSid(&authority, sidSpec.count, sidSpec.subAuthority, sid.out())) {
      throw Win32Error(GetLastError(), "AllocateAndInitializeSid failed");
    }

    PACL currentDacl = nullptr;  // points into the descriptor
    DWORD result = api.GetNamedSecurityInfoA(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                             &currentDacl, descriptor.put());
    if (result != ERROR_SUCCESS) {
      throw Win32Error(result, "GetNamedSecurityInfoA failed");
    }

    EXPLICIT_ACCESS_A entry = MakeAccessEntry(accessMask, inheritance, sid.get());
    // The current list is the base of the new one, so other accounts keep their entries; with null
    // here the file would be left with this single entry.
    result = api.SetEntriesInAclA(1, &entry, currentDacl, newDacl.put());
    if (result != ERROR_SUCCESS) {
      throw Win32Error(result, "SetEntriesInAclA failed (2)");
    }

    result = api.SetNamedSecurityInfoA(&target[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, newDacl.get());
    return result == ERROR_SUCCESS;
  } catch (const Win32Error& error) {
    TellFailure(&view, error);
    InstallLogFormat("Access to %s not granted: error %lu", target.c_str(),
                     static_cast<unsigned long>(error.code()));
    return false;
  }
}

// Inspection, claim and unlinking get their facts through this variable, so setting it to another
// function changes what all three see.
SettingsFileQuestions SettingsFileAnswers = AskSettingsFile;

// Returns the first reason against using the file, or null when it is acceptable; an absent file
// is. Links are refused in either mode, while the owner and the write rights of others count only
// with `ownerMatters`: a plain file of another account passes without it.
const char* SettingsFileRefusal(const SettingsFileFacts& facts, bool ownerMatters) {
  if (!facts.exists) return nullptr;
  if (facts.reparsePoint) return "it is a link (reparse point)";
  // A folder's link count says how many folders it holds, not how many names it has.
  if (facts.linkCount > 1 && !facts.folder) return "it has more than one hard link";
  if (!ownerMatters) return nullptr;
  if (!TrustedOwner(facts.owner)) return "its owner is another account";
  if (facts.othersMayWrite) return "other accounts may write it";
  return nullptr;
}

// Builds a descriptor with administrators as owner and three entries: full access for the system
// and administrators, read and execute for Users. A failed step leaves valid() false, which
// callers must check. The descriptor points to the SIDs and the list held here, so this object has
// to outlive its use.
SharedSettingsSecurity::SharedSettingsSecurity(DWORD inheritance) {
  if (!MakeWellKnownSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, admins_) ||
      !MakeWellKnownSid(1, SECURITY_LOCAL_SYSTEM_RID, 0, system_) ||
      !MakeWellKnownSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, users_)) {
    return;
  }
  EXPLICIT_ACCESS_A entries[] = {MakeAccessEntry(FILE_ALL_ACCESS, inheritance, system_.get()),
                                 MakeAccessEntry(FILE_ALL_ACCESS, inheritance, admins_.get()),
                                 MakeAccessEntry(kSharedSettingsAccess, inheritance, users_.get())};
  // MakeAccessEntry marks its trustee as a group; the first entry is the system account.
  entries[0].Trustee.TrusteeType = TRUSTEE_IS_USER;
  if (SetEntriesInAclA(3, entries, nullptr, dacl_.put()) != ERROR_SUCCESS) return;
  // All four steps must succeed. SE_DACL_PROTECTED keeps out the parent folder's inheritable
  // entries, which could otherwise give other accounts write access again.
  valid_ = InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&descriptor_, admins_.get(), FALSE) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl_.get(), FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

namespace {

// The security on `handle`; a failure of the binding is told through `view` when
// there is one.
bool ApplySecurityOnHandle(HANDLE handle, DWORD inheritance, InstallView* view) {
  SharedSettingsSecurity security(inheritance);
  // The handle must have been opened with WRITE_DAC and WRITE_OWNER, or Windows refuses the call
  // below.
  if (!security.valid() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  try {
    // PROTECTED_DACL_SECURITY_INFORMATION does for an existing object what SE_DACL_PROTECTED does
    // in a descriptor for a new one: entries inherited from the folder above no longer apply.
    return ProcessSecurityApi().SetSecurityInfo(
               handle, SE_FILE_OBJECT,
               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
               security.owner(), security.dacl()) == ERROR_SUCCESS;
  } catch (const Win32Error& error) {
    TellFailure(view, error);
    return false;  // the binding could not be loaded or lacks the call; the caller logs it
  }
}

}  // namespace

bool ApplySharedSettingsSecurity(HANDLE handle, DWORD inheritance) {
  return ApplySecurityOnHandle(handle, inheritance, nullptr);
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened this way too; with NO_INHERITANCE its entries
// are not passed on to what it holds.
bool ApplySharedSettingsSecurity(const char* path) {
  // Through a handle of the name itself, so that a link is never followed.
  UniqueFile file(CreateFileA(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file && ApplySharedSettingsSecurity(file.get(), NO_INHERITANCE);
}

namespace {

// Set by FailClaim and kept, even when a later claim succeeds, until ForgetClaimedSettingsFile
// clears it.
bool ClaimFailed = false;

// What a handle leads to, when it is a plain file: no folder, no reparse point,
// one name.
bool PlainFileIdentity(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // With a second name, a change made here would also show in a file somewhere else.
  if (information.nNumberOfLinks != 1) return false;
  // The volume serial number and the two halves of the file index together tell one file from
  // another, whatever path led to it.
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow, true};
  return true;
}

// A trusted file keeps its entries; the security goes on through a handle that is
// checked to be the file that was judged. A file we may not change the rights of
// (the system's own, say) stays trusted as it is.
bool TakeOverTrustedFile(const char* path, const SettingsFileFacts& facts, InstallView& view) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  UniqueFile file(CreateFileA(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES, share, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  bool mayChange = file.valid();
  if (!mayChange) {
    // Reading the attributes needs far fewer rights and is enough to compare identities, so a file
    // whose rights cannot be changed can still be claimed.
    file = UniqueFile(CreateFileA(path, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }
  FileIdentity identity;
  // The facts were gathered by name, and the name may have passed to another file since. False
  // makes the caller report that the file changed and write nothing to it.
  if (!file || !PlainFileIdentity(file.get(), identity) || !SameIdentity(identity, facts.identity)) return false;
  if (!mayChange || !ApplySecurityOnHandle(file.get(), NO_INHERITANCE, &view)) {
    InstallLogFormat("Settings file %s: access rights not set", path);
  }
  ClaimedSharedSettings = identity;
  return true;
}

// The new file carries the security from its first moment, and the owner and list
// are set again on the same handle; a name someone else made meanwhile fails the
// create.
bool MakeOwnedFile(const char* path, InstallView& view) {
  SharedSettingsSecurity security;
  if (!security.valid()) return false;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.descriptor(), FALSE};
  // CREATE_NEW never opens an existing file, and FILE_SHARE_READ keeps other programs from opening
  // the new one for writing while this handle is open.
  UniqueFile file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                              FILE_SHARE_READ, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileIdentity identity;
  if (!file || !PlainFileIdentity(file.get(), identity)) return false;
  if (!ApplySecurityOnHandle(file.get(), NO_INHERITANCE, &view)) {
    InstallLogFormat("Settings file %s: access rights not set", path);
  }
  // Recorded so that a later claim in this run accepts the file without asking about its owner.
  ClaimedSharedSettings = identity;
  return true;
}

// Every line of the file that is about to be rewritten, so that the log says what
// went.
void LogDroppedEntries(const char* path) {
  std::vector<char> sections(32768);
  DWORD length = GetPrivateProfileSectionNamesA(sections.data(), static_cast<DWORD>(sections.size()), path);
  if (length == 0) return;
  std::vector<char> lines(32768);
  // Windows returns the names one after another, each closed by a zero, with an empty name at the
  // end. For "A" and "Bc" the pointer moves by 2, then by 3, and then meets the closing zero. The
  // lines of a section come in the same form.
  for (const char* section = sections.data(); *section != '\0'; section += strlen(section) + 1) {
    if (GetPrivateProfileSectionA(section, lines.data(), static_cast<DWORD>(lines.size()), path) == 0) continue;
    for (const char* line = lines.data(); *line != '\0'; line += strlen(line) + 1) {
      InstallLogFormat("Settings file %s: dropped [%s] %s", path, section, line);
    }
  }
}

// Always returns false, so a caller can log, mark the failure and leave in one statement.
bool FailClaim(const char* path, const char* why) {
  InstallLogFormat("Settings file %s cannot be made the installer's own (%s): nothing written to it", path, why);
  ClaimFailed = true;
  return false;
}

}  // namespace

// Only writes to the log; neither the file nor the record of a failed claim changes.
void InspectSharedSettingsFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return;
  SettingsFileFacts facts = SettingsFileAnswers(path);
  const char* refusal = SettingsFileRefusal(facts, false);
  if (refusal != nullptr) InstallLogFormat("Settings file %s refused, not followed: %s", path, refusal);
}

bool ClaimSharedSettingsFile(const char* path, InstallView& view) {
  if (path == nullptr || path[0] == '\0') return false;
  SettingsFileFacts facts = SettingsFileAnswers(path);
  if (facts.exists) {
    // A real folder is left in place, and this exit does not go through FailClaim, so
    // SharedSettingsClaimFailed() keeps its earlier answer.
    if (facts.folder && !facts.reparsePoint) {
      InstallLogFormat("Settings file %s is a folder", path);
      return false;
    }
    // Some file systems keep no owner, and the owner set on the file made earlier in
    // this run may not show; a link is looked for every time.
    bool ours = SameIdentity(facts.identity, ClaimedSharedSettings);
    const char* refusal = SettingsFileRefusal(facts, !ours);
    if (refusal == nullptr) {
      // A file claimed earlier in this run is done at once. Another acceptable one must first pass
      // the identity check in TakeOverTrustedFile, which also records it as claimed.
      if (ours || TakeOverTrustedFile(path, facts, view)) return true;
      return FailClaim(path, "it changed while it was looked at");
    }
    InstallLogFormat("Settings file %s rewritten from scratch: %s", path, refusal);
    // What a link leads to is another file's business, and is not read.
    bool link = facts.reparsePoint || (facts.linkCount > 1 && !facts.folder);
    // Has to come before the removal, after which there are no lines left to log.
    if (!link) LogDroppedEntries(path);
    if (!RemoveSettingsName(path, facts)) return FailClaim(path, "it cannot be removed");
  }
  // Reached when the name was free from the start or has just been removed. If something holds the
  // name by now, the create fails and so does the claim.
  if (!MakeOwnedFile(path, view)) return FailClaim(path, "it cannot be made");
  return true;
}

bool SharedSettingsClaimFailed() { return ClaimFailed; }

// Clears both records together, so the next claim judges the owner afresh even for a file this run
// made.
void ForgetClaimedSettingsFile() {
  ClaimedSharedSettings = FileIdentity();
  ClaimFailed = false;
}

// Reads, extends and writes back the access list as GrantAccessThrough does, but on one handle
// from check to change, so the file found to be plain is the one that gets the rights. It needs
// READ_CONTROL to read the list and WRITE_DAC to set it.
bool GrantAccessToPlainFile(const char* path, DWORD accessMask, const SidSpec& sidSpec, InstallView& view) {
  if (path == nullptr || path[0] == '\0') return false;
  UniqueFile file(CreateFileA(path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileIdentity identity;
  if (!file || !PlainFileIdentity(file.get(), identity)) {
    InstallLogFormat("Access to %s not granted: not a plain file", path);
    return false;
  }
  SecurityApi& api = ProcessSecurityApi();
  try {
    SidHolder sid(api);
    UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    UniqueLocal<PACL> newDacl;
    SID_IDENTIFIER_AUTHORITY authority = sidSpec.authority;
    if (!api.AllocateAndInitializeSid(&authority, sidSpec.count, sidSpec.subAuthority, sid.out())) {
      throw Win32Error(GetLastError());
    }
    PACL currentDacl = nullptr;  // points into the descriptor
    // Called directly because SecurityApi has no wrapper for reading by handle; the other security
    // calls here go through the replaceable binding.
    DWORD result = GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   &currentDacl, nullptr, descriptor.put());
    if (result != ERROR_SUCCESS) throw Win32Error(result);
    EXPLICIT_ACCESS_A entry = MakeAccessEntry(accessMask, NO_INHERITANCE, sid.get());
    result = api.SetEntriesInAclA(1, &entry, currentDacl, newDacl.put());
    if (result != ERROR_SUCCESS) throw Win32Error(result);
    // Only the access list is named, so the owner may be null and stays as it is.
    result = api.SetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, newDacl.get());
    if (result != ERROR_SUCCESS) throw Win32Error(result);
    return true;
  } catch (const Win32Error& error) {
    TellFailure(&view, error);
    InstallLogFormat("Access to %s not granted: error %lu", path, static_cast<unsigned long>(error.code()));
    return false;
  }
}

// True means that no link stands at the name: it was absent, it was no link, or it has been
// replaced by an empty file. An absent file is not made, and the owner is not considered.
bool UnlinkSettingsFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  SettingsFileFacts facts = SettingsFileAnswers(path);
  const char* refusal = SettingsFileRefusal(facts, false);
  if (refusal == nullptr) return true;
  InstallLogFormat("Settings file %s removed, not followed, and made anew: %s", path, refusal);
  // The order matters, because MakePlainFile uses CREATE_NEW and would fail while the old name
  // still exists. The new file gets its rights from the folder, unlike one from MakeOwnedFile.
  if (!RemoveSettingsName(path, facts) || !MakePlainFile(path)) {
    InstallLogFormat("Settings file %s cannot be made a plain file: left alone", path);
    return false;
  }
  return true;
}
