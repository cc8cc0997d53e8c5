#include "permissions.h"

#include "handles.h"
#include "log.h"
#include "syslib.h"

static_assert(kSharedSettingsAccess == 0x1200A9, "read and execute");
static_assert(kMachineSettingsAccess == 0x1301BF, "modify");

const SidSpec UsersGroupSid = {
    {SECURITY_NT_AUTHORITY}, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0}};

namespace {

const char kErrorCaption[] = "ipermit error";

void ShowError(const char* text) { MessageBoxA(nullptr, text, kErrorCaption, MB_OK); }

// A call whose entry point is missing must not be made; the grant then fails.
template <typename Fn>
Fn Require(Fn entry, const char* name, const char* library) {
  if (entry == nullptr) {
    InstallLogFormat("%s not found in %s", name, library);
    throw Win32Error(ERROR_PROC_NOT_FOUND);
  }
  return entry;
}

class SidHolder {
 public:
  explicit SidHolder(SecurityApi& api) : api_(api) {}
  ~SidHolder() {
    if (sid_ == nullptr) return;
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

bool IsNtPlatform() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const char* fileName) : fileName_(fileName != nullptr ? fileName : "") {}

DynamicLibrary::~DynamicLibrary() = default;

HMODULE DynamicLibrary::load() {
  if (handle_ == nullptr) {
    handle_ = LoadSystemLibrary(fileName_.c_str());
    if (handle_ == nullptr) {
      DWORD error = GetLastError();
      ShowError("LoadLibrary failed");
      throw Win32Error(error);
    }
  }
  return handle_;
}

void DynamicLibrary::unload() {
  if (handle_ != nullptr) {
    FreeLibrary(handle_);
    handle_ = nullptr;
  }
}

SecurityApi::SecurityApi(const char* fileName) : DynamicLibrary(fileName) {}

HMODULE SecurityApi::load() {
  bool wasLoaded = handle() != nullptr;
  HMODULE module = DynamicLibrary::load();
  if (!wasLoaded) {
    allocateAndInitializeSid_ = LookUpEntry<AllocateAndInitializeSidFn>(module, "AllocateAndInitializeSid");
    getNamedSecurityInfoA_ = LookUpEntry<GetNamedSecurityInfoAFn>(module, "GetNamedSecurityInfoA");
    setEntriesInAclA_ = LookUpEntry<SetEntriesInAclAFn>(module, "SetEntriesInAclA");
    setNamedSecurityInfoA_ = LookUpEntry<SetNamedSecurityInfoAFn>(module, "SetNamedSecurityInfoA");
    freeSid_ = LookUpEntry<FreeSidFn>(module, "FreeSid");
    ++timesResolved_;
  }
  return module;
}

BOOL SecurityApi::AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count,
                                           const DWORD* subAuthority, PSID* sid) {
  load();
  auto entry = Require(allocateAndInitializeSid_, "AllocateAndInitializeSid", fileName());
  return entry(authority, count, subAuthority[0], subAuthority[1], subAuthority[2], subAuthority[3],
               subAuthority[4], subAuthority[5], subAuthority[6], subAuthority[7], sid);
}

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

PVOID SecurityApi::FreeSid(PSID sid) {
  load();
  auto entry = Require(freeSid_, "FreeSid", fileName());
  return entry(sid);
}

namespace {

SecurityApi* replacedApi = nullptr;

}  // namespace

SecurityApi& ProcessSecurityApi() {
  static SecurityApi api;
  return replacedApi != nullptr ? *replacedApi : api;
}

void UseSecurityApi(SecurityApi* api) { replacedApi = api; }

EXPLICIT_ACCESS_A MakeAccessEntry(DWORD accessMask, DWORD inheritance, PSID sid) {
  EXPLICIT_ACCESS_A entry = {};
  entry.grfAccessPermissions = accessMask;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = inheritance;
  entry.Trustee.pMultipleTrustee = nullptr;
  entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  entry.Trustee.ptstrName = static_cast<LPSTR>(sid);
  return entry;
}

bool GrantAccess(const char* path, DWORD accessMask, DWORD inheritance, const SidSpec& sidSpec) {
  return GrantAccessThrough(ProcessSecurityApi(), path, accessMask, inheritance, sidSpec);
}

bool GrantAccessThrough(SecurityApi& api, const char* path, DWORD accessMask, DWORD inheritance,
                        const SidSpec& sidSpec) {
  if (!IsNtPlatform() || path == nullptr) return false;

  // One trailing separator goes, so a folder is named as the security functions
  // expect; a drive root keeps its own.
  std::string target = path;
  size_t length = target.size();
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
      DWORD error = GetLastError();
      ShowError("AllocateAndInitializeSid failed");
      throw Win32Error(error);
    }

    PACL currentDacl = nullptr;  // points into the descriptor
    DWORD result = api.GetNamedSecurityInfoA(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                             &currentDacl, descriptor.put());
    if (result != ERROR_SUCCESS) {
      ShowError("GetNamedSecurityInfoA failed");
      throw Win32Error(result);
    }

    EXPLICIT_ACCESS_A entry = MakeAccessEntry(accessMask, inheritance, sid.get());
    result = api.SetEntriesInAclA(1, &entry, currentDacl, newDacl.put());
    if (result != ERROR_SUCCESS) {
      ShowError("SetEntriesInAclA failed (2)");
      throw Win32Error(result);
    }

    result = api.SetNamedSecurityInfoA(&target[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, newDacl.get());
    return result == ERROR_SUCCESS;
  } catch (const Win32Error& error) {
    InstallLogFormat("Access to %s not granted: error %lu", target.c_str(),
                     static_cast<unsigned long>(error.code()));
    return false;
  }
}
