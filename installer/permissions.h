#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "file_facts.h"
#include "handles.h"

class InstallView;

// Opening settings files in the all-users application-data folder to the built-in
// Users group, through advapi32's access-control functions bound at run time.

// A security identifier as GrantAccess builds it.
struct SidSpec {
  SID_IDENTIFIER_AUTHORITY authority;
  BYTE count;               // sub-authorities in use
  DWORD subAuthority[8];    // those past count are 0
};

// S-1-5-32-545, the built-in Users group.
extern const SidSpec UsersGroupSid;

// Least privilege: the shared settings file names the programs every user's browser
// and launcher start, so other users may read it but never rewrite it.
constexpr DWORD kSharedSettingsAccess = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;  // 0x1200A9
// The machine settings file is written by the client application itself: modify
// rights, but no right to change its permissions or owner.
constexpr DWORD kMachineSettingsAccess =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;  // 0x1301BF

// A failed security call: the Windows error code it gave, and the notice the person
// is told when the call that catches it has a view ("ipermit error" boxes), or
// nullptr for a failure that is only logged.
class Win32Error {
 public:
  explicit Win32Error(DWORD code, const char* notice = nullptr) : code_(code), notice_(notice) {}
  DWORD code() const { return code_; }
  const char* notice() const { return notice_; }

 private:
  DWORD code_;
  const char* notice_;
};

// A system library bound by name at run time. Loaded from the system folder on the
// first load() and kept; the destructor does not unload it.
class DynamicLibrary {
 public:
  explicit DynamicLibrary(const char* fileName);
  virtual ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Throws Win32Error with the notice "LoadLibrary failed" when the library cannot
  // be loaded.
  virtual HMODULE load();
  virtual void unload();

  const char* fileName() const { return fileName_.c_str(); }
  HMODULE handle() const { return handle_; }

 private:
  std::string fileName_;
  HMODULE handle_ = nullptr;
};

// advapi32.dll's access-control functions. Every call goes through load(), so the
// library is loaded on first use and its entry points resolved once. An entry point
// that cannot be resolved stays null and the call that needs it throws Win32Error
// (ERROR_PROC_NOT_FOUND) without calling anything.
class SecurityApi : public DynamicLibrary {
 public:
  using AllocateAndInitializeSidFn = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD,
                                                   DWORD, DWORD, DWORD, DWORD, DWORD, PSID*);
  using GetNamedSecurityInfoAFn = DWORD(WINAPI*)(LPCSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*,
                                                 PACL*, PACL*, PSECURITY_DESCRIPTOR*);
  using SetEntriesInAclAFn = DWORD(WINAPI*)(ULONG, PEXPLICIT_ACCESS_A, PACL, PACL*);
  using SetNamedSecurityInfoAFn = DWORD(WINAPI*)(LPSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID,
                                                 PACL, PACL);
  using SetSecurityInfoFn = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
  using FreeSidFn = PVOID(WINAPI*)(PSID);

  // The library name is advapi32.dll for the installer; tests bind others.
  explicit SecurityApi(const char* fileName = "advapi32.dll");

  HMODULE load() override;

  // How often the library was really loaded and its entry points resolved.
  int timesResolved() const { return timesResolved_; }

  BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, const DWORD* subAuthority,
                                PSID* sid);
  DWORD GetNamedSecurityInfoA(LPCSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PACL* dacl,
                              PSECURITY_DESCRIPTOR* descriptor);
  DWORD SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl, PACL* newAcl);
  // The two writes are virtual so that a binding can watch what is written (the tests
  // see the access lists of the installer's real callers through them).
  virtual DWORD SetNamedSecurityInfoA(LPSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PACL dacl);
  virtual DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner,
                                PACL dacl);
  PVOID FreeSid(PSID sid);

 private:
  AllocateAndInitializeSidFn allocateAndInitializeSid_ = nullptr;
  GetNamedSecurityInfoAFn getNamedSecurityInfoA_ = nullptr;
  SetEntriesInAclAFn setEntriesInAclA_ = nullptr;
  SetNamedSecurityInfoAFn setNamedSecurityInfoA_ = nullptr;
  SetSecurityInfoFn setSecurityInfo_ = nullptr;
  FreeSidFn freeSid_ = nullptr;
  int timesResolved_ = 0;
};

// The process-wide binding that GrantAccess and ApplySharedSettingsSecurity use: the
// installer's own, or the one put in its place by UseSecurityApi until that is
// called with nullptr.
SecurityApi& ProcessSecurityApi();
void UseSecurityApi(SecurityApi* api);

// The allow entry GrantAccess merges into a DACL: the given mask for the trustee
// `sid` (a group), replacing that trustee's entries.
EXPLICIT_ACCESS_A MakeAccessEntry(DWORD accessMask, DWORD inheritance, PSID sid);

// Gives the trustee of `sidSpec` the access of `accessMask` on the file or folder
// `path`. True when the new DACL was written. Never throws; failures of the security
// calls are told through `view` (boxes captioned "ipermit error").
bool GrantAccess(const char* path, DWORD accessMask, DWORD inheritance, const SidSpec& sidSpec, InstallView& view);
// The same through a given binding.
bool GrantAccessThrough(SecurityApi& api, const char* path, DWORD accessMask, DWORD inheritance,
                        const SidSpec& sidSpec, InstallView& view);

// Settings files in the all-users application-data folder, where every user may
// create files and owns what they create. Before the installer writes such a file
// it makes sure that the name leads to a plain file of its own, so that another
// user can neither plant the content nor send the write or the grant elsewhere.

// The answers the two checks below go by: AskSettingsFile, unless a test puts in
// answers of its own.
extern SettingsFileQuestions SettingsFileAnswers;

// Why an existing settings file must not be trusted as it stands, or nullptr when
// it may stay: a link of any kind, and, when `ownerMatters`, an owner other than
// Administrators, SYSTEM, TrustedInstaller or the running account, or write rights
// for any other account.
const char* SettingsFileRefusal(const SettingsFileFacts& facts, bool ownerMatters);

// The security the shared settings file and the target folder get: owner
// Administrators and a protected access list (nothing inherited) of SYSTEM and
// Administrators with full control and Users with read and execute. A folder
// passes OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE so that what it holds gets
// the same list.
class SharedSettingsSecurity {
 public:
  explicit SharedSettingsSecurity(DWORD inheritance = NO_INHERITANCE);
  SharedSettingsSecurity(const SharedSettingsSecurity&) = delete;
  SharedSettingsSecurity& operator=(const SharedSettingsSecurity&) = delete;

  bool valid() const { return valid_; }
  PSID owner() const { return admins_.get(); }
  PACL dacl() const { return dacl_.get(); }
  PSECURITY_DESCRIPTOR descriptor() { return &descriptor_; }

 private:
  UniqueSid admins_;
  UniqueSid system_;
  UniqueSid users_;
  UniqueLocal<PACL> dacl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  bool valid_ = false;
};

// Gives the file `path` (not what a link there leads to) that security, written
// through ProcessSecurityApi. Never throws; a failure is the caller's to log.
bool ApplySharedSettingsSecurity(const char* path);
// The same on an open handle (file or folder), with the folder's inheritance.
bool ApplySharedSettingsSecurity(HANDLE handle, DWORD inheritance);

// At start-up nothing is changed in the shared settings file, which holds the
// entries of earlier installs and other products: a link there is only logged.
void InspectSharedSettingsFile(const char* path);

// Makes sure the shared settings file is the installer's own before its first
// entry is written. A plain file that SettingsFileRefusal trusts keeps its entries
// and gets the shared settings security; anything else is rewritten from scratch:
// its entries logged as dropped (a link's are not read), the name removed, and a
// new file made with that security on its own handle. The file this run made or
// took over needs no second look at its owner. True when the file may be written;
// false, with a log line, when it could not be made ours. A binding that cannot be
// loaded is told through `view`.
bool ClaimSharedSettingsFile(const char* path, InstallView& view);
// A claim of this run failed: nothing was written to that file.
bool SharedSettingsClaimFailed();
// Forgets which file this run made or took over, and a failed claim; for tests
// that start afresh.
void ForgetClaimedSettingsFile();

// Gives the trustee of `sidSpec` `accessMask` on the plain file `path`, through a
// handle of the name itself that was checked to be no link (no reparse point, one
// hard link, no folder), so that nothing swapped in after the check is granted. A
// binding that cannot be loaded is told through `view`.
bool GrantAccessToPlainFile(const char* path, DWORD accessMask, const SidSpec& sidSpec, InstallView& view);

// For the machine settings file, which users may modify and even make anew: a link
// is removed, not followed, and a plain empty file made in its place (with a log
// line). True when `path` is now a plain file or does not exist.
bool UnlinkSettingsFile(const char* path);
