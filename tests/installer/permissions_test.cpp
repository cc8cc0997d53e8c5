#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "browser_fixtures.h"
#include "dialog_state.h"
#include "dialog_view.h"
#include "context.h"
#include "descriptors.h"
#include "directories.h"
#include "machine_settings.h"
#include "message_boxes.h"
#include "paths.h"
#include "permissions.h"
#include "record.h"
#include "silent_view.h"
#include "startup.h"
#include "support.h"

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

bool operator==(const AceSeen& a, const AceSeen& b) {
  return a.type == b.type && a.flags == b.flags && a.mask == b.mask && a.sid == b.sid;
}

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

const char kUsers[] = "S-1-5-32-545";
const char kAdministrators[] = "S-1-5-32-544";
const char kSystem[] = "S-1-5-18";

// The name a handle was opened on, without the "\\?\" that the system puts before it.
std::string PathOfHandle(HANDLE handle) {
  char path[MAX_PATH * 2] = {};
  DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof path) return "";
  std::string name(path, length);
  return name.compare(0, 4, "\\\\?\\") == 0 ? name.substr(4) : name;
}

// A binding that writes nothing but keeps, per file, what the installer asks to
// write: the owner, whether the list is protected, its entries, and whether it went
// through a handle. A grant merges into the list the file has, which the system
// decides, so only the Users group's entries of it are kept; a list written whole
// with its owner is kept whole.
class WatchingSecurityApi : public SecurityApi {
 public:
  struct Write {
    std::string path;
    std::string owner;  // empty when the owner is not written
    bool protectedList;
    std::vector<AceSeen> aces;
    bool byHandle = true;
    bool operator==(const Write& other) const {
      return path == other.path && owner == other.owner && protectedList == other.protectedList &&
             aces == other.aces && byHandle == other.byHandle;
    }
  };

  DWORD SetNamedSecurityInfoA(LPSTR path, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PACL dacl) override {
    Write write = Seen(path, what, nullptr, dacl);
    KeepUsersOnly(write);
    write.byHandle = false;
    writes.push_back(write);
    return ERROR_SUCCESS;
  }
  DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID owner, PACL dacl) override {
    Write write = Seen(PathOfHandle(handle), what, owner, dacl);
    if (owner == nullptr) KeepUsersOnly(write);
    writes.push_back(write);
    return ERROR_SUCCESS;
  }

  std::vector<Write> writes;

 private:
  static void KeepUsersOnly(Write& write) {
    write.aces.erase(std::remove_if(write.aces.begin(), write.aces.end(),
                                    [](const AceSeen& ace) { return ace.sid != kUsers; }),
                     write.aces.end());
  }
  static Write Seen(const std::string& path, SECURITY_INFORMATION what, PSID owner, PACL dacl) {
    Write write{path, "", (what & PROTECTED_DACL_SECURITY_INFORMATION) != 0, ListAces(dacl), true};
    if ((what & OWNER_SECURITY_INFORMATION) && owner != nullptr) write.owner = SidText(owner);
    return write;
  }
};

void PrintTo(const WatchingSecurityApi::Write& write, std::ostream* out) {
  *out << write.path << " owner \"" << write.owner << "\"" << (write.protectedList ? " protected" : "")
       << (write.byHandle ? " by handle" : " by name");
  for (const AceSeen& ace : write.aces) {
    *out << " {" << ace.sid << ", type " << int(ace.type) << ", flags " << int(ace.flags) << ", mask 0x"
         << std::hex << ace.mask << std::dec << "}";
  }
}

}  // namespace

// The installer's own callers: the shared settings file is left as it is at
// start-up and, for the first recorded file, given to Administrators with a
// protected list in which Users may only read it; the carried-over machine settings
// file gets a modify grant for Users through its checked handle. None gives Users
// full control.
TEST(GrantAccessTest, TheInstallersCallersGrantLeastAccess) {
  const std::vector<AceSeen> kSharedSettingsList = {{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1F01FF, kSystem},
                                                    {ACCESS_ALLOWED_ACE_TYPE, 0, 0x1F01FF, kAdministrators},
                                                    {ACCESS_ALLOWED_ACE_TYPE, 0, 0x1200A9, kUsers}};
  // The target folder's list, inherited by all it holds.
  const BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::vector<AceSeen> kTargetFolderList = {{ACCESS_ALLOWED_ACE_TYPE, kInherit, 0x1F01FF, kSystem},
                                                  {ACCESS_ALLOWED_ACE_TYPE, kInherit, 0x1F01FF, kAdministrators},
                                                  {ACCESS_ALLOWED_ACE_TYPE, kInherit, 0x1200A9, kUsers}};
  const AceSeen kModify{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1301BF, kUsers};
  ScratchFolder scratch("grant-callers");
  const std::string startupSettings = CommonAppDataFolder() + "velox-grant-test.ini";
  const struct {
    const char* caller;
    const char* script;
    std::function<void()> run;
    std::vector<WatchingSecurityApi::Write> writes;
  } cases[] = {
      {"start-up", "[program]\r\ninifile=velox-grant-test.ini\r\n",
       [&] {
         WriteFile(startupSettings, "[Setup]\r\n");
         InitializePaths((scratch / "setup.exe").c_str(), "");
         ReadProgramSettings(ReadScriptPlan(Context.SetupScriptPath));
       },
       {}},
      {"recorded file", "[FilesToRecord]\r\n1=lnvelox.exe\r\n",
       [&] { RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe"); },
       {{scratch / "npvelox.ini", kAdministrators, true, kSharedSettingsList}}},
      {"target folder made", "[program]\r\n",
       [&] {
         MakeTargetFolder((scratch / "target\\").c_str());
         ProtectTargetFolder((scratch / "target\\").c_str());
       },
       {{scratch / "target", kAdministrators, true, kTargetFolderList}}},
      {"existing target folder", "[program]\r\n",
       [&] {
         MakeFolders(scratch / "existing");
         ProtectTargetFolder((scratch / "existing\\").c_str());
       },
       {{scratch / "existing", kAdministrators, true, kTargetFolderList}}},
      {"carried-over client settings", "[program]\r\n",
       [&] {
         WriteFile(Context.WindowsMachineSettingsFile, "[Client]\r\n");
         MigrateMachineSettings(nullptr);
       },
       {{scratch / "kvqwpsi.ini", "", false, {kModify}}}},
  };
  for (const auto& c : cases) {
    ProcessStateGuard caseState;  // each case starts from the same context
    // A file claimed earlier would be taken as ours and not written again.
    ForgetClaimedSettingsFile();
    WriteFile(scratch / "setup.inf", c.script);
    CopyText(Context.SetupScriptPath, MAX_PATH, (scratch / "setup.inf").c_str());
    CopyText(Context.SharedSettingsFile, MAX_PATH, (scratch / "npvelox.ini").c_str());
    CopyText(Context.MachineSettingsFile, MAX_PATH, (scratch / "kvqwpsi.ini").c_str());
    CopyText(Context.WindowsMachineSettingsFile, MAX_PATH, (scratch / "windows-kvqwpsi.ini").c_str());
    CopyText(Context.PreviousSettingsPath, MAX_PATH, (scratch / "absent.ini").c_str());
    CopyText(Context.TargetFolder, MAX_PATH, scratch.path().c_str());
    WatchingSecurityApi watch;
    UseSecurityApi(&watch);
    c.run();
    UseSecurityApi(nullptr);
    DeleteFileA(startupSettings.c_str());
    EXPECT_EQ(c.writes, watch.writes) << c.caller;
  }
}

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
  DialogState noWindow;
  DialogView view(nullptr, noWindow);  // shows its boxes without owner
  ScratchFolder scratch("grant-existing");
  WriteFile(scratch / "npvelox.ini", "[Setup]\r\n");
  MessageBoxAnswerer boxes;
  EXPECT_TRUE(GrantAccess((scratch / "npvelox.ini").c_str(), kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid, view));
  // A folder named with its trailing backslash loses it before the security calls.
  EXPECT_TRUE(GrantAccess(scratch.path().c_str(), kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid, view));
  EXPECT_TRUE(boxes.stop().empty());
}

TEST(GrantAccessTest, MissingPathShowsTheReadFailureAndAnswersFalse) {
  DialogState noWindow;
  DialogView view(nullptr, noWindow);  // shows its boxes without owner
  ScratchFolder scratch("grant-missing");
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccess((scratch / "absent.ini").c_str(), kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid, view));
  std::vector<SeenBox> seen = boxes.stop();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("ipermit error", seen[0].caption);
  EXPECT_EQ("GetNamedSecurityInfoA failed", seen[0].text);
  EXPECT_EQ(std::vector<std::string>{"OK"}, seen[0].buttons);
}

TEST(GrantAccessTest, TwoGrantsLoadTheLibraryAndResolveItsEntryPointsOnce) {
  DialogState noWindow;
  DialogView view(nullptr, noWindow);  // shows its boxes without owner
  ScratchFolder scratch("grant-twice");
  WriteFile(scratch / "a.ini", "");
  WriteFile(scratch / "b.ini", "");
  SecurityApi api;
  EXPECT_EQ(nullptr, api.handle());  // nothing happens before the first call
  EXPECT_TRUE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view));
  HMODULE first = api.handle();
  EXPECT_TRUE(GrantAccessThrough(api, (scratch / "b.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view));
  EXPECT_EQ(first, api.handle());
  EXPECT_EQ(1, api.timesResolved());

  // The installer's own binding behaves the same.
  GrantAccess((scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view);
  GrantAccess((scratch / "b.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view);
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
  DialogState noWindow;
  DialogView view(nullptr, noWindow);  // shows its boxes without owner
  ScratchFolder scratch("grant-no-entry");
  WriteFile(scratch / "a.ini", "");
  SecurityApi api(kSpareLibrary);
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view));
  EXPECT_TRUE(boxes.stop().empty());
  api.unload();
}

TEST(GrantAccessTest, LibraryThatCannotBeLoadedIsReportedAndTheGrantFails) {
  DialogState noWindow;
  DialogView view(nullptr, noWindow);  // shows its boxes without owner
  ScratchFolder scratch("grant-no-library");
  WriteFile(scratch / "a.ini", "");
  SecurityApi api("velox-no-such-library.dll");
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view));
  std::vector<SeenBox> seen = boxes.stop();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("ipermit error", seen[0].caption);
  EXPECT_EQ("LoadLibrary failed", seen[0].text);
}

// Nobody watches an unattended run: the failure of the binding goes to the log and
// no box is shown, from the grant and from the claim of the shared settings file.
TEST(GrantAccessTest, UnwatchedRunLogsTheBindingFailureAndShowsNoBox) {
  ScratchFolder scratch("grant-unwatched");
  WriteFile(scratch / "a.ini", "");
  LogCapture log(scratch);
  SecurityApi api("velox-no-such-library.dll");
  SilentView view;
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(GrantAccessThrough(api, (scratch / "a.ini").c_str(), kSharedSettingsAccess, 0, UsersGroupSid, view));
  UseSecurityApi(&api);
  ForgetClaimedSettingsFile();
  ClaimSharedSettingsFile((scratch / "b.ini").c_str(), view);
  UseSecurityApi(nullptr);
  ForgetClaimedSettingsFile();
  EXPECT_TRUE(boxes.stop().empty());
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "ipermit error: LoadLibrary failed"));
}

namespace {

// Settings files in a scratch folder, their owner the test's to say, and the
// install log captured.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AnswerSettingsOwner(FileOwner::Administrators);
    ForgetClaimedSettingsFile();
    MakeFolders(scratch_ / "appdata");
    MakeFolders(scratch_ / "elsewhere");
  }

  DWORD LinkCount(const std::string& path) const { return AskSettingsFile(path.c_str()).linkCount; }

  ScratchFolder scratch_{"settings-file"};
  LogCapture log_{scratch_};
  DialogState noWindow_;
  DialogView view_{nullptr, noWindow_};
  const std::string settings_ = scratch_ / "appdata\\npvelox.ini";
  const std::string victim_ = scratch_ / "elsewhere\\protected.ini";
};

}  // namespace

TEST(SettingsFileRuleTest, WhichFilesAreTrustedAsTheyStand) {
  struct Case {
    const char* name;
    SettingsFileFacts facts;
    const char* sharedRefusal;   // owner, writers and links count
    bool machineGoes;            // links only
  };
  auto facts = [](bool exists, bool folder, bool reparse, DWORD links, FileOwner owner, bool othersWrite) {
    SettingsFileFacts f;
    f.exists = exists;
    f.folder = folder;
    f.reparsePoint = reparse;
    f.linkCount = links;
    f.owner = owner;
    f.othersMayWrite = othersWrite;
    return f;
  };
  const char* kLink = "it is a link (reparse point)";
  const char* kHardLinks = "it has more than one hard link";
  const char* kOwner = "its owner is another account";
  const char* kWriters = "other accounts may write it";
  const Case cases[] = {
      {"missing", facts(false, false, false, 0, FileOwner::Unknown, false), nullptr, false},
      {"plain, Administrators", facts(true, false, false, 1, FileOwner::Administrators, false), nullptr, false},
      {"plain, SYSTEM", facts(true, false, false, 1, FileOwner::System, false), nullptr, false},
      {"plain, TrustedInstaller", facts(true, false, false, 1, FileOwner::TrustedInstaller, false), nullptr, false},
      {"plain, the running account", facts(true, false, false, 1, FileOwner::RunningAccount, false), nullptr,
       false},
      {"plain, a user", facts(true, false, false, 1, FileOwner::Other, false), kOwner, false},
      {"plain, owner unreadable", facts(true, false, false, 1, FileOwner::Unknown, false), kOwner, false},
      // What the Users-full-access grant of earlier versions left behind.
      {"plain, Administrators, Users may write", facts(true, false, false, 1, FileOwner::Administrators, true),
       kWriters, false},
      {"plain, running account, Users may write", facts(true, false, false, 1, FileOwner::RunningAccount, true),
       kWriters, false},
      {"reparse point, Administrators", facts(true, false, true, 1, FileOwner::Administrators, false), kLink, true},
      {"two hard links, Administrators", facts(true, false, false, 2, FileOwner::Administrators, false), kHardLinks,
       true},
      {"two hard links, SYSTEM", facts(true, false, false, 2, FileOwner::System, false), kHardLinks, true},
      {"folder holding folders, Administrators", facts(true, true, false, 3, FileOwner::Administrators, false),
       nullptr, false},
  };
  for (const Case& c : cases) {
    const char* refusal = SettingsFileRefusal(c.facts, true);
    EXPECT_STREQ(c.sharedRefusal, refusal) << c.name;
    EXPECT_EQ(c.machineGoes, SettingsFileRefusal(c.facts, false) != nullptr) << c.name;
  }
}

// The installer's facts from real security descriptors: the same rule as the
// plug-in's and the launcher's, so a grant of any kind of entry counts.
TEST(SettingsFileRuleTest, EveryKindOfGrantToOthersMakesTheSettingsFileUntrusted) {
  namespace d = descriptors;
  const char* kOwner = "its owner is another account";
  const char* kWriters = "other accounts may write it";
  const std::vector<d::Entry> kOurs = {{d::Kind::Allow, d::kSystem, FILE_ALL_ACCESS},
                                       {d::Kind::Allow, d::kAdministrators, FILE_ALL_ACCESS}};
  auto with = [&](const d::Entry& users) {
    std::vector<d::Entry> entries = kOurs;
    entries.push_back(users);
    return entries;
  };
  const struct {
    const char* name;
    const char* owner;
    std::vector<d::Entry> entries;
    const char* refusal;
  } cases[] = {
      {"the shared settings security", d::kAdministrators, d::ProtectedList(), nullptr},
      {"Users' read grant swapped for a conditional write grant", d::kAdministrators,
       with({d::Kind::CallbackAllow, d::kUsers, kMachineSettingsAccess}), kWriters},
      {"Users' read grant swapped for an object write grant", d::kAdministrators,
       with({d::Kind::ObjectAllow, d::kUsers, FILE_GENERIC_WRITE, 0, ACE_OBJECT_TYPE_PRESENT}), kWriters},
      {"Users may write, by an inherited entry", d::kAdministrators,
       with({d::Kind::Allow, d::kUsers, GENERIC_WRITE, INHERITED_ACE}), kWriters},
      {"Users may write what the file will hold, not the file", d::kAdministrators,
       with({d::Kind::Allow, d::kUsers, GENERIC_ALL, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}), nullptr},
      {"another account owns it", d::kOtherUser, d::ProtectedList(), kOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d::Sid owner(c.owner);
    std::vector<BYTE> acl = d::MakeAcl(c.entries);
    SettingsFileFacts facts;
    facts.exists = true;
    facts.linkCount = 1;
    ReadSecurityFacts(owner.get(), d::AsAcl(acl), facts);
    EXPECT_STREQ(SettingsFileRefusal(facts, true), c.refusal);
  }
}

// The system's own answers about a file this process wrote: its owner is the
// running account (Wine answers that for every file) and nobody else may write it.
TEST(SettingsFileRuleTest, AFileOfOurOwnIsTrustedByTheSystemsAnswers) {
  ScratchFolder scratch("settings-own");
  WriteFile(scratch / "npvelox.ini", "[Setup]\r\n");
  SettingsFileFacts facts = AskSettingsFile((scratch / "npvelox.ini").c_str());
  EXPECT_TRUE(facts.owner == FileOwner::RunningAccount || facts.owner == FileOwner::Administrators);
  EXPECT_FALSE(facts.othersMayWrite);
  EXPECT_EQ(nullptr, SettingsFileRefusal(facts, true));
}

TEST(SettingsFileRuleTest, SharedSettingsSecurityIsAdministratorsOwnedAndProtected) {
  SharedSettingsSecurity security;
  ASSERT_TRUE(security.valid());
  EXPECT_TRUE(IsValidSecurityDescriptor(security.descriptor()));

  PSID owner = nullptr;
  BOOL defaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(security.descriptor(), &owner, &defaulted));
  EXPECT_EQ("S-1-5-32-544", SidText(owner));
  EXPECT_FALSE(defaulted);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(security.descriptor(), &control, &revision));
  EXPECT_NE(0, control & SE_DACL_PROTECTED);
  EXPECT_NE(0, control & SE_DACL_PRESENT);

  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted));
  EXPECT_EQ(security.dacl(), dacl);
  std::vector<AceSeen> aces = ListAces(dacl);
  ASSERT_EQ(3u, aces.size());
  std::vector<std::pair<std::string, DWORD>> seen;
  for (const AceSeen& ace : aces) {
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace.type) << ace.sid;
    EXPECT_EQ(0, ace.flags) << ace.sid;  // nothing inherited, nothing to inherit
    seen.push_back({ace.sid, ace.mask});
  }
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"S-1-5-18", 0x1F01FFu}, {"S-1-5-32-544", 0x1F01FFu}, {"S-1-5-32-545", 0x1200A9u}};
  EXPECT_EQ(expected, seen);
}

// Answers with the system's facts, but the owner and the writers the test's.
FileOwner answeredOwner = FileOwner::Administrators;
bool answeredOthersWrite = false;
SettingsFileFacts AnswerOwnerAndWriters(const char* path) {
  SettingsFileFacts facts = AskSettingsFile(path);
  facts.owner = answeredOwner;
  facts.othersMayWrite = answeredOthersWrite;
  return facts;
}

TEST_F(SettingsFileTest, AnUntrustedFileIsRewrittenFromScratchAndATrustedOneKept) {
  const std::string planted = "[Setup]\r\nlnvelox.exe=C:\\planted\\evil.exe\r\n[Other]\r\nkey=1\r\n";
  const struct {
    FileOwner owner;
    bool othersWrite;
    const char* refusal;  // nullptr: kept
  } cases[] = {{FileOwner::Other, false, "its owner is another account"},
               {FileOwner::Unknown, false, "its owner is another account"},
               {FileOwner::Administrators, true, "other accounts may write it"},
               {FileOwner::Administrators, false, nullptr},
               {FileOwner::System, false, nullptr},
               {FileOwner::TrustedInstaller, false, nullptr},
               {FileOwner::RunningAccount, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal != nullptr ? c.refusal : "trusted");
    ForgetClaimedSettingsFile();
    WriteFile(settings_, planted);
    answeredOwner = c.owner;
    answeredOthersWrite = c.othersWrite;
    SettingsFileAnswers = AnswerOwnerAndWriters;
    size_t before = log_.Lines().size();
    EXPECT_TRUE(ClaimSharedSettingsFile(settings_.c_str(), view_));
    EXPECT_FALSE(SharedSettingsClaimFailed());
    EXPECT_TRUE(PathExists(settings_));
    std::vector<std::string> lines = log_.Lines();
    lines.erase(lines.begin(), lines.begin() + before);
    if (c.refusal != nullptr) {
      EXPECT_EQ("", ReadFile(settings_));
      const std::vector<std::string> expected = {
          "Settings file " + settings_ + " rewritten from scratch: " + c.refusal,
          "Settings file " + settings_ + ": dropped [Setup] lnvelox.exe=C:\\planted\\evil.exe",
          "Settings file " + settings_ + ": dropped [Other] key=1"};
      EXPECT_EQ(expected, lines);
    } else {
      EXPECT_EQ(planted, ReadFile(settings_));
      EXPECT_TRUE(lines.empty());
    }
  }

  // The file this run made keeps its place although its owner does not show.
  DeleteFileA(settings_.c_str());
  ForgetClaimedSettingsFile();
  AnswerSettingsOwner(FileOwner::Other);
  ASSERT_TRUE(ClaimSharedSettingsFile(settings_.c_str(), view_));
  WritePrivateProfileStringA("Setup", "lnvelox.exe", "C:\\KVQ\\lnvelox.exe", settings_.c_str());
  size_t before = log_.Lines().size();
  EXPECT_TRUE(ClaimSharedSettingsFile(settings_.c_str(), view_));
  EXPECT_NE(std::string::npos, ReadFile(settings_).find("C:\\KVQ\\lnvelox.exe"));
  EXPECT_EQ(before, log_.Lines().size());
}

TEST_F(SettingsFileTest, LinksAreRemovedNotFollowedAndNothingIsWrittenThroughThem) {
  // A hard link, for either settings file; then our own file with a second name.
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared settings" : "machine settings");
    DeleteFileA(settings_.c_str());
    WriteFile(victim_, "[Boot]\r\nkeep=1\r\n");
    ASSERT_TRUE(CreateHardLinkA(settings_.c_str(), victim_.c_str(), nullptr));
    ASSERT_EQ(2u, LinkCount(settings_));

    EXPECT_TRUE(shared ? ClaimSharedSettingsFile(settings_.c_str(), view_) : UnlinkSettingsFile(settings_.c_str()));
    WritePrivateProfileStringA("Setup", "lnvelox.exe", "C:\\KVQ\\lnvelox.exe", settings_.c_str());
    EXPECT_EQ("[Boot]\r\nkeep=1\r\n", ReadFile(victim_));
    EXPECT_EQ(1u, LinkCount(victim_));
    EXPECT_EQ(1u, LinkCount(settings_));
    EXPECT_NE(std::string::npos, ReadFile(settings_).find("C:\\KVQ\\lnvelox.exe"));
    std::vector<std::string> lines = log_.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find(settings_ + (shared ? " rewritten" : " removed"))) << lines.back();
    EXPECT_NE(std::string::npos, lines.back().find("more than one hard link")) << lines.back();
  }

  // A second name given later to the file in place is found too: the name goes, and
  // the other keeps what was written.
  DeleteFileA(victim_.c_str());
  ASSERT_TRUE(CreateHardLinkA(victim_.c_str(), settings_.c_str(), nullptr));
  EXPECT_TRUE(ClaimSharedSettingsFile(settings_.c_str(), view_));
  EXPECT_EQ(1u, LinkCount(settings_));
  EXPECT_NE(std::string::npos, ReadFile(victim_).find("C:\\KVQ\\lnvelox.exe"));
}

TEST_F(SettingsFileTest, ASymbolicLinkGoesAsALinkAndWhatItLeadsToStays) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared settings" : "machine settings");
    WriteFile(victim_, "[Boot]\r\nkeep=1\r\n");
    DeleteFileA(settings_.c_str());
    if (!MakeFolderLink(scratch_ / "appdata\\", "npvelox.ini", "../elsewhere/protected.ini", false)) {
      GTEST_SKIP() << "no file links in this system";
    }
    // Wine 8 neither reports a link to a file as a reparse point nor deletes the link
    // rather than the file it leads to; only a system that does can run this.
    if (!AskSettingsFile(settings_.c_str()).reparsePoint) {
      RemoveFolderLink(scratch_ / "appdata\\", "npvelox.ini");
      GTEST_SKIP() << "this system does not report a link to a file as a reparse point";
    }
    EXPECT_TRUE(shared ? ClaimSharedSettingsFile(settings_.c_str(), view_) : UnlinkSettingsFile(settings_.c_str()));
    EXPECT_EQ("", ReadFile(settings_));
    EXPECT_FALSE(AskSettingsFile(settings_.c_str()).reparsePoint);
    EXPECT_EQ("[Boot]\r\nkeep=1\r\n", ReadFile(victim_));
    const char* removed = shared ? " rewritten from scratch" : " removed, not followed, and made anew";
    EXPECT_EQ("Settings file " + settings_ + removed + ": it is a link (reparse point)", log_.Lines().back());
  }
}

TEST_F(SettingsFileTest, NoFileMeansAPlainFileOfOurOwnAndAFolderIsNeverTaken) {
  EXPECT_TRUE(ClaimSharedSettingsFile(settings_.c_str(), view_));
  EXPECT_TRUE(PathExists(settings_));
  EXPECT_EQ(1u, LinkCount(settings_));
  EXPECT_TRUE(UnlinkSettingsFile((scratch_ / "appdata\\absent.ini").c_str()));
  EXPECT_FALSE(PathExists(scratch_ / "appdata\\absent.ini"));

  MakeFolders(scratch_ / "appdata\\folder.ini\\inner");
  AnswerSettingsOwner(FileOwner::Other);
  EXPECT_FALSE(ClaimSharedSettingsFile((scratch_ / "appdata\\folder.ini").c_str(), view_));
  EXPECT_TRUE(PathExists(scratch_ / "appdata\\folder.ini\\inner"));
  EXPECT_FALSE(ClaimSharedSettingsFile("", view_));
  EXPECT_FALSE(UnlinkSettingsFile(""));
}
