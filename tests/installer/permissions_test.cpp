#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "permissions.h"
#include "support.h"
#include "message_boxes.h"

// Wine answers every security call with success but keeps no added entry on a file
// (reading the DACL back shows only what the Unix permissions give), so these tests
// check what can be seen: the entry built, the answers, the messages and the binding.

namespace {

// A system library this test program does not load otherwise, without any of the
// security entry points.
const char kSpareLibrary[] = "loadperf.dll";

class SidFromSpec {
 public:
  explicit SidFromSpec(const SidSpec& spec) {
    SID_IDENTIFIER_AUTHORITY authority = spec.authority;
    const DWORD* s = spec.subAuthority;
    AllocateAndInitializeSid(&authority, spec.count, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &sid_);
  }
  ~SidFromSpec() {
    if (sid_ != nullptr) FreeSid(sid_);
  }
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "";
  std::string result = text;
  LocalFree(text);
  return result;
}

struct AceSeen {
  BYTE type;
  BYTE flags;
  DWORD mask;
  std::string sid;
};

std::vector<AceSeen> ListAces(PACL acl) {
  std::vector<AceSeen> aces;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    aces.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                    SidText(reinterpret_cast<PSID>(&allowed->SidStart))});
  }
  return aces;
}

}  // namespace

TEST(GrantAccessTest, EntryGivesTheUsersGroupTheMaskAloneWithoutInheritance) {
  SidFromSpec users(UsersGroupSid);
  ASSERT_NE(nullptr, users.get());
  EXPECT_EQ("S-1-5-32-545", SidText(users.get()));

  EXPLICIT_ACCESS_A entry = MakeAccessEntry(kSharedSettingsAccess, NO_INHERITANCE, users.get());
  EXPECT_EQ(0x1200A9u, entry.grfAccessPermissions);
  EXPECT_EQ(SET_ACCESS, entry.grfAccessMode);
  EXPECT_EQ(static_cast<DWORD>(NO_INHERITANCE), entry.grfInheritance);
  EXPECT_EQ(nullptr, entry.Trustee.pMultipleTrustee);
  EXPECT_EQ(NO_MULTIPLE_TRUSTEE, entry.Trustee.MultipleTrusteeOperation);
  EXPECT_EQ(TRUSTEE_IS_SID, entry.Trustee.TrusteeForm);
  EXPECT_EQ(TRUSTEE_IS_GROUP, entry.Trustee.TrusteeType);
  EXPECT_EQ(users.get(), static_cast<PSID>(entry.Trustee.ptstrName));

  // Merged into a list that holds another trustee: one allow entry for Users with
  // exactly the mask, not inherited; the other trustee keeps its entry.
  SidFromSpec everyone(SidSpec{{SECURITY_WORLD_SID_AUTHORITY}, 1, {SECURITY_WORLD_RID}});
  EXPLICIT_ACCESS_A other = MakeAccessEntry(GENERIC_READ, NO_INHERITANCE, everyone.get());
  other.grfAccessMode = GRANT_ACCESS;
  PACL oldAcl = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, SetEntriesInAclA(1, &other, nullptr, &oldAcl));
  PACL newAcl = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, SetEntriesInAclA(1, &entry, oldAcl, &newAcl));
  int usersEntries = 0;
  bool everyoneKept = false;
  for (const AceSeen& ace : ListAces(newAcl)) {
    if (ace.sid == "S-1-5-32-545") {
      ++usersEntries;
      EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace.type);
      EXPECT_EQ(0x1200A9u, ace.mask);
      EXPECT_EQ(0, ace.flags);
    }
    if (ace.sid == "S-1-1-0") everyoneKept = true;
  }
  EXPECT_EQ(1, usersEntries);
  EXPECT_TRUE(everyoneKept);
  LocalFree(newAcl);
  LocalFree(oldAcl);
}

TEST(GrantAccessTest, ExistingFileAndFolderAreGrantedWithoutAMessage) {
  ScratchFolder scratch("grant-existing");
  WriteFile(scratch / "npvelox.ini", "[Setup]\r\n");
  MessageBoxAnswerer boxes;
  EXPECT_TRUE(GrantAccess((scratch / "npvelox.ini").c_str(), kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid));
  // A folder named with its trailing backslash loses it before the security calls.
  EXPECT_TRUE(GrantAccess(scratch.path().c_str(), kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid));
  EXPECT_TRUE(boxes.stop().empty());
}

TEST(GrantAccessTest, MissingPathShowsTheReadFailureAndAnswersFalse) {
  ScratchFolder scratch("grant-missing");
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccess((scratch / "absent.ini").c_str(), kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid));
  std::vector<SeenBox> seen = boxes.stop();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("ipermit error", seen[0].caption);
  EXPECT_EQ("GetNamedSecurityInfoA failed", seen[0].text);
  EXPECT_EQ(std::vector<std::string>{"OK"}, seen[0].buttons);
}

TEST(GrantAccessTest, TwoGrantsLoadTheLibraryAndResolveItsEntryPointsOnce) {
  ScratchFolder scratch("grant-twice");
  WriteFile(scratch / "a.ini", "");
  WriteFile(scratch / "b.ini", "");
  SecurityApi api;
  EXPECT_EQ(nullptr, api.handle());  // nothing happens before the first call
  EXPECT_TRUE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid));
  HMODULE first = api.handle();
  EXPECT_TRUE(GrantAccessThrough(api, (scratch / "b.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid));
  EXPECT_EQ(first, api.handle());
  EXPECT_EQ(1, api.timesResolved());

  // The installer's own binding behaves the same.
  GrantAccess((scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid);
  GrantAccess((scratch / "b.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid);
  EXPECT_EQ(1, ProcessSecurityApi().timesResolved());
}

TEST(DynamicLibraryTest, LoadsOnceHowEverOftenAskedAndUnloadsOnRequest) {
  if (GetModuleHandleA(kSpareLibrary) != nullptr) GTEST_SKIP() << kSpareLibrary << " is already loaded";
  DynamicLibrary library(kSpareLibrary);
  HMODULE module = library.load();
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(module, library.load());
  EXPECT_EQ(module, GetModuleHandleA(kSpareLibrary));
  // One reference only: a single unload lets the system drop the library.
  library.unload();
  EXPECT_EQ(nullptr, library.handle());
  EXPECT_EQ(nullptr, GetModuleHandleA(kSpareLibrary));
}

TEST(GrantAccessTest, MissingEntryPointsMakeTheGrantFailWithoutCallingThem) {
  ScratchFolder scratch("grant-no-entry");
  WriteFile(scratch / "a.ini", "");
  SecurityApi api(kSpareLibrary);
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid));
  EXPECT_TRUE(boxes.stop().empty());
  api.unload();
}

TEST(GrantAccessTest, LibraryThatCannotBeLoadedIsReportedAndTheGrantFails) {
  ScratchFolder scratch("grant-no-library");
  WriteFile(scratch / "a.ini", "");
  SecurityApi api("velox-no-such-library.dll");
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid));
  std::vector<SeenBox> seen = boxes.stop();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("ipermit error", seen[0].caption);
  EXPECT_EQ("LoadLibrary failed", seen[0].text);
}
