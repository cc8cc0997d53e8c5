#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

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

// A failed security call: the Windows error code it gave.
class Win32Error {
 public:
  explicit Win32Error(DWORD code) : code_(code) {}
  DWORD code() const { return code_; }

 private:
  DWORD code_;
};

// A system library bound by name at run time. Loaded from the system folder on the
// first load() and kept; the destructor does not unload it.
class DynamicLibrary {
 public:
  explicit DynamicLibrary(const char* fileName);
  virtual ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Shows "LoadLibrary failed" and throws Win32Error when the library cannot be loaded.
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
  // Virtual so that a binding can watch what is written (the tests see the grants
  // of the installer's real callers through it).
  virtual DWORD SetNamedSecurityInfoA(LPSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PACL dacl);
  PVOID FreeSid(PSID sid);

 private:
  AllocateAndInitializeSidFn allocateAndInitializeSid_ = nullptr;
  GetNamedSecurityInfoAFn getNamedSecurityInfoA_ = nullptr;
  SetEntriesInAclAFn setEntriesInAclA_ = nullptr;
  SetNamedSecurityInfoAFn setNamedSecurityInfoA_ = nullptr;
  FreeSidFn freeSid_ = nullptr;
  int timesResolved_ = 0;
};

// The process-wide binding that GrantAccess uses: the installer's own, or the one
// put in its place by UseSecurityApi until that is called with nullptr.
SecurityApi& ProcessSecurityApi();
void UseSecurityApi(SecurityApi* api);

// The allow entry GrantAccess merges into a DACL: the given mask for the trustee
// `sid` (a group), replacing that trustee's entries.
EXPLICIT_ACCESS_A MakeAccessEntry(DWORD accessMask, DWORD inheritance, PSID sid);

// Gives the trustee of `sidSpec` the access of `accessMask` on the file or folder
// `path`. True when the new DACL was written. Never throws; failures of the security
// calls are shown in message boxes captioned "ipermit error".
bool GrantAccess(const char* path, DWORD accessMask, DWORD inheritance, const SidSpec& sidSpec);
// The same through a given binding.
bool GrantAccessThrough(SecurityApi& api, const char* path, DWORD accessMask, DWORD inheritance,
                        const SidSpec& sidSpec);
