/*
 * Checks how a setup.inf script becomes an install plan, and how the folder to install into is
 * resolved, judged and protected. The directory tests write a script beside an assumed setup.exe,
 * run the readers in the order Build keeps, and compare the plan's tables. The target tests use
 * real scratch folders, but owners and rights come from facts planted per path, and writes of
 * access lists go to a recorder. Context, the planted facts and the security API in use are shared
 * by the whole process, so a test sets the ones it relies on before it acts.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_view.h"
#include "browsers.h"
#include "browser_fixtures.h"
#include "context.h"
#include "directories.h"
#include "file_table.h"
#include "paths.h"
#include "startup.h"
#include "message_boxes.h"
#include "permissions.h"
#include "planted_facts.h"
#include "run.h"
#include "silent_view.h"
#include "support.h"
#include "target.h"

namespace {

// Holds the scratch folder with the script and the last plan read from it, so a test can look into
// the plan after Build has returned only its status.
class DirectoryTableTest : public ::testing::Test {
 protected:
  // No browser plug-in folders here: their entries have tests of their own.
  void SetUp() override { BrowserList.clear(); }

  // Writes the script before the paths are set and read. The [program] settings are read before
  // the plan, because useProgramFiles decides plan.defaultTarget. Each call replaces both the
  // script and the plan, so one test can go through many scripts.
  DirectoryResult Build(const std::string& script) {
    WriteFile(source / "setup.inf", script);
    InitializePaths((source / "setup.exe").c_str(), "");
    ReadProgramSettings(ReadScriptPlan(Context.SetupScriptPath));
    plan = ReadInstallPlan();
    return plan.status;
  }

  // Makes a section of count numbered keys that share one value: Keys("directories", 2, "D") gives
  // [directories], k1=D and k2=D. The keys differ, so a test of the table's limit does not depend
  // on how repeated keys are treated.
  static std::string Keys(const std::string& section, int count, const std::string& value) {
    std::string text = "[" + section + "]\r\n";
    for (int n = 1; n <= count; ++n) text += "k" + std::to_string(n) + "=" + value + "\r\n";
    return text;
  }

  ScratchFolder source{"directories"};
  SetupPlan plan;
};

// The empty value of stop ends the directory list, so after never becomes an entry and its section
// is not read. In [app] the missing key 3 ends the file list before gap.exe.
TEST_F(DirectoryTableTest, EntriesFileRecordsAndReadingOrder) {
  DirectoryResult result = Build(
      "[directories]\r\napp=KVQ\\BRISK\r\nbin= * BRISK\\bin \r\nstar=*\r\nstop=\r\nafter=never\r\n"
      "[disks]\r\n1=  DISK1 SOMETHING ELSE\r\n"
      "[app]\r\n1=1: app.exe\r\n2=1: second.exe\r\n4=1: gap.exe\r\n"
      "[bin]\r\n1=?1: bin\\*.dll\r\n"
      "[windows]\r\n1=1: win.ini\r\n[system]\r\n1=!1: sys.dll\r\n[AllUsersAppData]\r\n1=1: shared.ini\r\n"
      "[after]\r\n1=1: never.txt\r\n");
  ASSERT_EQ(DirectoryResult::Ok, result.code);

  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  // The script's three entries come first with origin 1, then the three fixed folders with origin
  // 0. A lone * marks an entry as not in use and leaves its path empty; in * BRISK\bin the mark
  // and the blanks around the path are dropped.
  const struct {
    const char* name;
    std::string path;
    bool inUse;
    int origin;
  } expected[] = {
      {"app", "KVQ\\BRISK", true, 1},     {"bin", "BRISK\\bin", true, 1},
      {"star", "", false, 1},             {"windows", WindowsFolder(), true, 0},
      {"system", system, true, 0},        {"AllUsersAppData", CommonAppDataFolder(), true, 0},
  };
  ASSERT_EQ(6, static_cast<int>(plan.directories.size()));
  for (int n = 0; n < 6; ++n) {
    const DirectoryEntry& entry = plan.directories[n];
    EXPECT_STREQ(expected[n].name, entry.name) << n;
    EXPECT_EQ(expected[n].path, entry.path) << n;
    // Right after reading, path and givenPath are still equal.
    EXPECT_EQ(expected[n].path, entry.givenPath) << n;
    EXPECT_EQ(expected[n].inUse, entry.inUse) << n;
    EXPECT_EQ(expected[n].origin, entry.origin) << n;
  }

  // The label is the first word after leading blanks are skipped, here DISK1.
  EXPECT_STREQ("DISK1", plan.disks[0].label);
  EXPECT_STREQ("", plan.disks[1].label);
  // Sections in table order, each read up to its first gap.
  const struct {
    // The unused star entry keeps slot 2, so windows is directory 3 and its win.ini carries index
    // 3, not 2.
    const char* file;
    int directory;
  } records[] = {{"app.exe", 0}, {"second.exe", 0}, {"bin\\*.dll", 1},
                 {"win.ini", 3}, {"sys.dll", 4},    {"shared.ini", 5}};
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(source / records[n].file, plan.disks[0].records[n].sourcePattern) << n;
    EXPECT_EQ(records[n].directory, plan.disks[0].records[n].directoryIndex) << n;
    // A record has the origin of the directory whose section named it: 1 for app.exe, 0 for
    // win.ini.
    EXPECT_EQ(plan.directories[records[n].directory].origin, plan.disks[0].records[n].origin) << n;
  }
  // Record 2 comes from the ?1: line and record 4 from the !1: line; the marks change these flags
  // and are not part of the file name.
  EXPECT_TRUE(plan.disks[0].records[2].askFirst);
  EXPECT_FALSE(plan.disks[0].records[4].selected);
  // An empty pattern follows the last record. Six lines were taken, so slot 6 must be empty; a
  // seventh record would mean that reading went past a gap or past stop.
  EXPECT_STREQ("", plan.disks[0].records[6].sourcePattern);
}

// Only the whole value yes, in any case, selects Program Files; "yes please" counts as no. With
// yes the parts are joined by exactly one backslash and none is added at the end. Otherwise the
// result is the drive, a backslash, the value and a closing backslash, which is not doubled if
// already there. A leading backslash is kept in that form, so \KVQ gives two after the drive.
TEST_F(DirectoryTableTest, DefaultTargetFolder) {
  char programFiles[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles);
  // The first two characters are the drive, as C: from C:\Windows.
  std::string drive = WindowsFolder().substr(0, 2);
  const struct {
    const char* program;
    const char* first;
    std::string target;
  } cases[] = {
      {"useProgramFiles=yes", "KVQ\\BRISK", std::string(programFiles) + "\\KVQ\\BRISK"},
      {"useProgramFiles=YeS", "\\KVQ\\BRISK", std::string(programFiles) + "\\KVQ\\BRISK"},
      {"", "KVQ\\BRISK", drive + "\\KVQ\\BRISK\\"},
      {"useProgramFiles=no", "KVQ\\BRISK\\", drive + "\\KVQ\\BRISK\\"},
      {"useProgramFiles=yes please", "KVQ\\BRISK", drive + "\\KVQ\\BRISK\\"},
      {"", "\\KVQ", drive + "\\\\KVQ\\"},
      {"", "", drive + "\\"},
      {"useProgramFiles=yes", "", std::string(programFiles) + "\\"},
  };
  for (const auto& c : cases) {
    std::string script = "[program]\r\n" + std::string(c.program) + "\r\n[directories]\r\napp=" + c.first + "\r\n";
    ASSERT_EQ(DirectoryResult::Ok, Build(script).code) << script;
    EXPECT_EQ(c.target, plan.defaultTarget) << script;
  }
}

TEST_F(DirectoryTableTest, TwoDisks) {
  // The number before the colon chooses the disk; the key before the equals sign only sets the
  // reading order. Disk 1 therefore gets one.txt and three.txt as records 0 and 1 with no hole
  // between them, and disk 2 gets two.txt.
  const std::string files =
      "[directories]\r\napp=KVQ\r\n[app]\r\n1=1: one.txt\r\n2=2: two.txt\r\n3=1: three.txt\r\n";
  ASSERT_EQ(DirectoryResult::Ok, Build(files + "[disks]\r\n1=D1\r\n2=D2 second\r\n").code);
  EXPECT_STREQ("D1", plan.disks[0].label);
  EXPECT_STREQ("D2", plan.disks[1].label);
  EXPECT_EQ(source / "one.txt", plan.disks[0].records[0].sourcePattern);
  EXPECT_EQ(source / "three.txt", plan.disks[0].records[1].sourcePattern);
  EXPECT_EQ(source / "two.txt", plan.disks[1].records[0].sourcePattern);
  // Each disk has its own end mark, here after its single record.
  EXPECT_STREQ("", plan.disks[1].records[1].sourcePattern);

  // Without disk 2 its lines are never taken; without disk 1 nothing is.
  ASSERT_EQ(DirectoryResult::Ok, Build(files + "[disks]\r\n1=D1\r\n").code);
  EXPECT_STREQ("", plan.disks[1].records[0].sourcePattern);
  ASSERT_EQ(DirectoryResult::Ok, Build(files + "[disks]\r\n2=D2\r\n").code);
  EXPECT_STREQ("", plan.disks[0].records[0].sourcePattern);
  EXPECT_STREQ("", plan.disks[1].label);

  // A label is its first word, at most 20 characters.
  ASSERT_EQ(DirectoryResult::Ok, Build(files + "[disks]\r\n1=" + std::string(30, 'L') + "\r\n").code);
  EXPECT_EQ(std::string(20, 'L'), plan.disks[0].label);
}

// An empty first value is not the same as having no directories: the result is Ok, but the list
// ends at once and bin is not read. Slot 0 stays as an empty entry so that the fixed folders still
// start at index 1.
TEST_F(DirectoryTableTest, EmptyFirstValueLeavesEntryZeroEmpty) {
  ASSERT_EQ(DirectoryResult::Ok, Build("[directories]\r\napp=\r\nbin=BIN\r\n").code);
  // One empty entry and three fixed folders.
  ASSERT_EQ(4, static_cast<int>(plan.directories.size()));
  EXPECT_STREQ("", plan.directories[0].name);
  EXPECT_FALSE(plan.directories[0].inUse);
  EXPECT_EQ(0, plan.directories[0].origin);
  EXPECT_STREQ("windows", plan.directories[1].name);
}

TEST_F(DirectoryTableTest, Failures) {
  const std::string disks = "[disks]\r\n1=D1\r\n";
  // The limits are tested from both sides: 97 script directories and the three fixed ones fill 100
  // slots, while 98 would need 101. A key may have 199 characters but not 200, and a value 259 but
  // not 260.
  const struct {
    std::string script;
    DirectoryResult::Code code;
    // The index in the directory table of the section that failed, or kDirectoriesSection when the
    // list itself is malformed. With only app in the script, windows is 1 and system is 2, so a
    // bad line in [system] gives 2.
    int entry;
  } cases[] = {
      {"[program]\r\ntitle=x\r\n", DirectoryResult::NoDirectories, 0},
      {"[directories]\r\n", DirectoryResult::NoDirectories, 0},
      {"[directories]\r\napp=A\r\n" + disks + "[system]\r\n1=1: ok.dll\r\n2=1 broken.dll\r\n",
       DirectoryResult::InvalidSection, 2},
      {"[directories]\r\napp=A\r\nbin=B\r\n" + disks + "[bin]\r\n1=0: zero.txt\r\n", DirectoryResult::InvalidSection, 1},
      // A malformed line of disk 2 counts only when disk 2 is read.
      {"[directories]\r\napp=A\r\n" + disks + "[app]\r\n1=2 broken.txt\r\n", DirectoryResult::Ok, 0},
      {Keys("directories", 99, "D"), DirectoryResult::TooMany, 0},
      // 98 script directories leave no slot for all three fixed folders.
      {Keys("directories", 98, "D"), DirectoryResult::TooMany, 0},
      {Keys("directories", 97, "D"), DirectoryResult::Ok, 0},
      {"[directories]\r\n" + std::string(200, 'k') + "=D\r\n", DirectoryResult::InvalidSection, kDirectoriesSection},
      {"[directories]\r\n" + std::string(199, 'k') + "=D\r\n", DirectoryResult::Ok, 0},
      {"[directories]\r\napp=" + std::string(260, 'v') + "\r\n", DirectoryResult::InvalidSection, kDirectoriesSection},
      {"[directories]\r\napp=" + std::string(259, 'v') + "\r\n", DirectoryResult::Ok, 0},
  };
  for (const auto& c : cases) {
    DirectoryResult result = Build(c.script);
    EXPECT_EQ(c.code, result.code) << c.script.substr(0, 80);
    // The entry is compared only for InvalidSection; in the other rows its 0 is a filler.
    if (c.code == DirectoryResult::InvalidSection) {
      EXPECT_EQ(c.entry, result.entry) << c.script.substr(0, 80);
    }
  }
}

TEST_F(DirectoryTableTest, AFullTableTakesNoMoreEntries) {
  ASSERT_EQ(DirectoryResult::Ok, Build(Keys("directories", 97, "D")).code);
  EXPECT_EQ(kDirectorySlots, static_cast<int>(plan.directories.size()));  // the 97 directories and the fixed three
  EXPECT_STREQ("AllUsersAppData", plan.directories[kDirectorySlots - 1].name);
  // With no slot left the call returns false and must leave the table as it was, which the size
  // check after it confirms.
  EXPECT_FALSE(AddDirectoryEntry(plan, "C:\\plugins\\", "plugins", PluginFolder));
  EXPECT_EQ(kDirectorySlots, static_cast<int>(plan.directories.size()));
}

// File lines have a limit of their own, reported with the same code as too many directories. All
// 201 lines name disk 1, so they count against one disk's records.
TEST_F(DirectoryTableTest, TooManyFileLines) {
  std::string script = "[directories]\r\napp=A\r\n[disks]\r\n1=D1\r\n[app]\r\n";
  for (int n = 1; n <= 201; ++n) script += std::to_string(n) + "=1: f" + std::to_string(n) + "\r\n";
  EXPECT_EQ(DirectoryResult::TooMany, Build(script).code);
}

// Calls ReadInstallPlan directly, because Build would write the script that has to be absent here.
TEST_F(DirectoryTableTest, MissingScriptOrSource) {
  InitializePaths((source / "setup.exe").c_str(), "");
  EXPECT_EQ(DirectoryResult::ScriptMissing, ReadInstallPlan().status.code);
  // The script now exists in the scratch folder, but the paths point to a folder that does not.
  // The result must stay ScriptMissing, so a script outside the source folder is not picked up.
  InitializePaths("C:\\velox-tests\\no-such-folder\\setup.exe", "");
  WriteFile(source / "setup.inf", "[directories]\r\napp=A\r\n");
  EXPECT_EQ(DirectoryResult::ScriptMissing, ReadInstallPlan().status.code);
}

// A target is what its name resolves to: a spelling never hides a drive root or a
// folder of the system, which are compared by identity, not by name.
TEST(TargetFolderTest, TargetsAreResolvedAndTheSystemsFoldersRefused) {
  ScratchFolder scratch("target-resolve");
  // Only b exists. The rows that name new or deeper therefore test how a path with a missing tail
  // is resolved.
  MakeFolders(scratch / "b");
  char profile[MAX_PATH] = "";
  ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, 0, profile));
  // Drive Z: shows the whole Unix file system: the prefix's ProgramData once more.
  char prefix[MAX_PATH] = "";
  // Returns 0 when the variable is not set and the needed size when the buffer is too small. In
  // both cases otherDrive stays empty, and its row then expects no refusal.
  DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  std::string otherDrive = length > 0 && length < sizeof prefix ? std::string("Z:") + prefix + "/drive_c/ProgramData" : "";
  for (char& c : otherDrive) c = c == '/' ? '\\' : c;
  const std::string windows = WindowsFolder();
  const struct {
    std::string typed;
    bool refused;
    std::string resolved;  // when not refused
  } cases[] = {
      {"C:\\", true, ""},
      {"c:\\.", true, ""},
      {"C:\\ProgramData\\.", true, ""},
      {"C:\\Program Files\\..\\users", true, ""},
      {"C:\\PROGRAMDATA", true, ""},
      {windows, true, ""},
      {windows + "\\", true, ""},
      {"C:\\Program Files", true, ""},
      {"C:\\Program Files (x86)\\", true, ""},
      {profile, true, ""},
      {"\\\\server\\share\\Velox", true, ""},
      {"//server/share/Velox", true, ""},
      {"\\\\.\\C:\\Velox", true, ""},
      {"\\\\?\\C:\\Velox", true, ""},
      {"C:\\Velox:stream", true, ""},
      {"C:\\" + std::string(260, 'v'), true, ""},
      {otherDrive, !otherDrive.empty(), ""},
      // Below them the rule decides.
      {"C:\\Program Files\\Vendor\\Product", false, "C:\\Program Files\\Vendor\\Product"},
      {"C:\\users\\..\\Velox\\", false, "C:\\Velox"},
      {windows + "\\Velox", false, windows + "\\Velox"},
      {scratch / "a\\..\\b", false, scratch / "b"},
      {scratch / "new\\.\\deeper\\", false, scratch / "new\\deeper"},
      // The part that exists as the file system names it; the rest as typed.
      {"c:\\VELOX-TESTS\\target-resolve\\B\\New", false, scratch / "b\\New"},
  };
  for (const auto& c : cases) {
    std::string resolved;
    // Returns nullptr for an accepted folder and otherwise the reason as text, which is printed
    // when a row fails.
    const char* refusal = ResolveTargetFolder(c.typed, resolved);
    EXPECT_EQ(c.refused, refusal != nullptr) << c.typed << ": " << (refusal ? refusal : "accepted");
    if (!c.refused) {
      EXPECT_EQ(c.resolved, resolved) << c.typed;
    }
  }
  // Resolving new\deeper must not create anything; folders are made only later, by
  // MakeTargetFolder.
  EXPECT_FALSE(PathExists(scratch / "new"));
}

// Keeps what the installer asks to write, path by path: the owner and whether the
// list is protected. Writes nothing.
class SeenWrites : public SecurityApi {
 public:
  // Marked "by name" so that a write addressed by path cannot pass for one made through a handle:
  // the expected lists hold no such entry.
  DWORD SetNamedSecurityInfoA(LPSTR path, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PACL) override {
    writes.push_back(std::string(path) + " by name" + Protected(what));
    return ERROR_SUCCESS;
  }
  // The owner may be null when only the list is set, so it is tested before the SID is compared.
  // The list itself is not kept, so the tests see who becomes owner and whether inheritance is
  // cut, not which rights are granted. A full entry reads like C:\a\b Administrators protected.
  DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID owner, PACL) override {
    bool admins = owner != nullptr && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    writes.push_back(planted::PathOfHandle(handle) + (admins ? " Administrators" : "") + Protected(what));
    return ERROR_SUCCESS;
  }
  std::vector<std::string> writes;

 private:
  // This flag stops a folder from inheriting entries from its parent, which is what the tests look
  // for.
  static const char* Protected(SECURITY_INFORMATION what) {
    return what & PROTECTED_DACL_SECURITY_INFORMATION ? " protected" : "";
  }
};

// Every folder the install makes gets the protected list, the ones above the
// target as well as the target: none is left with what a drive root passes on.
TEST(TargetFolderTest, EveryFolderMadeGetsTheProtectedList) {
  ScratchFolder scratch("target-made");
  SeenWrites seen;
  // The recorder is a local object, so the real API has to be put back with nullptr before the
  // test ends; otherwise later tests would call through a dangling pointer.
  UseSecurityApi(&seen);
  const std::string target = scratch / "Velox\\Client\\Bin\\";
  ASSERT_TRUE(MakeTargetFolder(target.c_str()));
  EXPECT_TRUE(ProtectTargetFolder(target.c_str()));
  // Three writes in total over both calls, from the top folder down and without repeats. Each has
  // Administrators as owner.
  const std::vector<std::string> expected = {scratch / "Velox Administrators protected",
                                             scratch / "Velox\\Client Administrators protected",
                                             scratch / "Velox\\Client\\Bin Administrators protected"};
  EXPECT_EQ(expected, seen.writes);
  UseSecurityApi(nullptr);
}

// The target, what it holds and every folder above it are judged by the one rule,
// with the facts Wine cannot show planted per path.
class TargetChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolders(target + "\\jre");
    WriteFile(target + "\\lnvelox.exe", "launcher");
    WriteFile(target + "\\jre\\jvm.dll", "vm");
    WriteFile(above + "\\notes.txt", "notes");
    // The messages' texts are setup.exe's.
    resources = LoadLibraryA(SETUP_EXE);
    // Stops here if the module did not load, since the message texts checked below come from its
    // resources.
    ASSERT_NE(nullptr, resources);
    Context.Instance = resources;
    CopyText(Context.Title, sizeof Context.Title, "KVQ Setup");
  }
  void TearDown() override { FreeLibrary(resources); }

  // What an install made before the folders above were protected: users may modify.
  static constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

  HMODULE resources = nullptr;
  ScratchFolder scratch{"target-chain"};
  // above and target are built from scratch, so they must stay declared after it: members are
  // initialized in the order of declaration.
  const std::string above = scratch / "Velox";
  const std::string target = scratch / "Velox\\Client";
};

TEST_F(TargetChainTest, EachFolderIsJudgedByItsPlace) {
  // Drops the closing backslash, so that the name has the same form as the other planted paths.
  const std::string root = scratch.path().substr(0, scratch.path().size() - 1);
  using planted::kAdministrators;
  using planted::kOtherUser;
  // A planted fact gives a path, its owner, the rights others hold and, as false in last place,
  // that it is a junction or a file with a second name. At or inside the target, a wrong owner or
  // a link is Foreign and excess rights are Untrusted. Above the target each failure is Untrusted.
  // Excess rights on the folder above are forgiven and marked for repair only if Administrators
  // own it, it is no junction and it holds nothing of another user's.
  const struct {
    const char* name;
    std::vector<planted::Facts> facts;
    TargetVerdict::Kind kind;
    std::string failing;  // empty when trusted
    bool protectAbove = false;  // when trusted: the folder above is to be protected again
  } cases[] = {
      {"all ours", {}, TargetVerdict::Trusted, "", false},
      {"others may add to the target", {{target, kAdministrators, FILE_ADD_FILE}}, TargetVerdict::Untrusted, target},
      {"another's target", {{target, kOtherUser}}, TargetVerdict::Foreign, target},
      {"a junction as the target", {{target, kAdministrators, 0, false}}, TargetVerdict::Foreign, target},
      {"another's file inside", {{target + "\\jre\\jvm.dll", kOtherUser}}, TargetVerdict::Foreign,
       target + "\\jre\\jvm.dll"},
      {"a file inside others may write", {{target + "\\lnvelox.exe", kAdministrators, FILE_WRITE_DATA}},
       TargetVerdict::Untrusted, target + "\\lnvelox.exe"},
      {"a second name inside", {{target + "\\lnvelox.exe", kAdministrators, 0, false}}, TargetVerdict::Foreign,
       target + "\\lnvelox.exe"},
      {"a folder inside others may empty", {{target + "\\jre", kAdministrators, FILE_DELETE_CHILD}},
       TargetVerdict::Untrusted, target + "\\jre"},
      // Above the target adding is allowed (as in ProgramData); deleting is not.
      {"others may add above", {{above, kAdministrators, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY}},
       TargetVerdict::Trusted, "", false},
      {"an earlier install's folder above", {{above, kAdministrators, kModify}}, TargetVerdict::Trusted, "", true},
      {"above, holding another's file", {{above, kAdministrators, kModify}, {above + "\\notes.txt", kOtherUser}},
       TargetVerdict::Untrusted, above},
      {"another's folder above", {{above, kOtherUser}}, TargetVerdict::Untrusted, above},
      {"a junction above", {{above, kAdministrators, kModify, false}}, TargetVerdict::Untrusted, above},
      {"a junction higher up", {{root, kAdministrators, 0, false}}, TargetVerdict::Untrusted, root},
  };
  for (const auto& c : cases) {
    // Replaces the facts of the row before, so each row is judged on its own.
    planted::Plant(c.facts);
    TargetChain chain;
    TargetVerdict verdict = JudgeTargetChain(target, chain);
    EXPECT_EQ(c.kind, verdict.kind) << c.name << ": " << verdict.why;
    if (c.kind != TargetVerdict::Trusted) {
      EXPECT_EQ(c.failing, verdict.folder) << c.name;
      // A refusal hands back no folders, so the caller cannot go on with a partly judged chain.
      EXPECT_TRUE(chain.folders.empty()) << c.name;
      continue;
    }
    // The chain runs from the top down and ends with the target, so the folder above is the last
    // but one. Two entries are needed before that index is used.
    ASSERT_LE(2u, chain.folders.size()) << c.name;
    EXPECT_TRUE(chain.targetExists) << c.name;
    EXPECT_EQ(target, chain.folders.back().path) << c.name;
    EXPECT_EQ(above, chain.folders[chain.folders.size() - 2].path) << c.name;
    EXPECT_EQ(c.protectAbove, chain.folders[chain.folders.size() - 2].protectAgain) << c.name;
  }

  // A target still to be made: what exists is judged and held.
  planted::Plant({});
  TargetChain chain;
  // New does not exist, so the chain ends at its nearest existing parent, which here is target
  // itself.
  EXPECT_EQ(TargetVerdict::Trusted, JudgeTargetChain(target + "\\New", chain).kind);
  EXPECT_FALSE(chain.targetExists);
  ASSERT_FALSE(chain.folders.empty());
  EXPECT_EQ(target, chain.folders.back().path);
  // While held, nobody can rename a folder on the way and put another in its place.
  EXPECT_FALSE(MoveFileA(target.c_str(), (scratch / "Moved").c_str()));
  // The same move succeeds once the chain lets go, which shows that the held folders blocked it
  // and nothing else. It takes the target away, so it has to come last in this test.
  chain.clear();
  EXPECT_TRUE(MoveFileA(target.c_str(), (scratch / "Moved").c_str()));
}

// A refusal is logged and told in a message; the dialog goes on.
TEST_F(TargetChainTest, ARefusedTargetIsShownAndLogged) {
  // Used when the name itself is refused, before any folder is judged. It is followed by the
  // folder as the user typed it.
  const std::string kNotAllowed =
      "Setup cannot install into this folder, because it is a drive, a folder of the system or not on this "
      "computer. Please choose another folder:\n\n";
  const std::string kForeign =
      "Setup cannot install into this folder, because it is a link or belongs to another user. Please choose "
      "another folder:\n\n";
  // Followed by the folder that failed, which may lie above the one typed: for target\New the
  // message names above.
  const std::string kUntrusted =
      "Setup cannot install into this folder, because other users may change this folder or what it holds. "
      "Please choose another folder:\n\n";
  LogCapture log(scratch);
  // The message repeats the typed text with its closing backslash, while the log gives the
  // resolved path without it.
  const struct {
    std::string typed;
    std::vector<planted::Facts> facts;
    std::string message;
    std::string logged;
  } cases[] = {
      {"C:\\Program Files\\..\\users", {}, kNotAllowed + "C:\\Program Files\\..\\users",
       "Target folder C:\\Program Files\\..\\users refused: it is a system folder"},
      {"\\\\server\\share\\Velox", {}, kNotAllowed + "\\\\server\\share\\Velox",
       "Target folder \\\\server\\share\\Velox refused: it is a network or device path"},
      {target + "\\", {{target, planted::kOtherUser}}, kForeign + target + "\\",
       "Target folder " + target + " refused: " + target + ": another account owns it"},
      {target + "\\New\\", {{above, planted::kOtherUser}}, kUntrusted + above,
       "Target folder " + target + "\\New refused: " + above + ": another account owns it"},
  };
  for (const auto& c : cases) {
    planted::Plant(c.facts);
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, c.typed.c_str());
    // Must exist before AcceptTarget runs, because a message box waits for an answer and would
    // block the test. stop() returns the boxes seen, and there must be exactly one per refusal.
    MessageBoxAnswerer boxes;
    TargetChain chain;
    EXPECT_FALSE(AcceptTarget(nullptr, chain)) << c.typed;
    std::vector<SeenBox> seen = boxes.stop();
    ASSERT_EQ(1u, seen.size()) << c.typed;
    EXPECT_EQ("KVQ Setup", seen[0].caption);
    EXPECT_EQ(c.message, seen[0].text);
    EXPECT_TRUE(chain.folders.empty()) << c.typed;
  }
  std::vector<std::string> lines = log.Lines();
  for (const auto& c : cases) {
    // Looks for the expected text at the start of a line only, so a line may go on with further
    // detail.
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(c.logged, 0) == 0; }))
        << c.logged;
  }
  EXPECT_FALSE(PathExists(target + "\\New"));
}

// What an earlier install left unprotected above the target is protected through
// the handle that was judged, before the install writes anything; an unattended
// run refuses what it cannot trust with a log line, and makes nothing.
TEST_F(TargetChainTest, AFolderAboveIsProtectedAgainOrTheRunStops) {
  LogCapture log(scratch);
  SeenWrites seen;
  UseSecurityApi(&seen);
  planted::Plant({{above, planted::kAdministrators, kModify}});
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, (target + "\\").c_str());
  TargetChain chain;
  ASSERT_TRUE(AcceptTarget(nullptr, chain));
  // One write, to above alone: the target had no fault planted and is left as it is.
  EXPECT_EQ(std::vector<std::string>{above + " Administrators protected"}, seen.writes);
  // Accepting a target leaves the stored folder unchanged, closing backslash included.
  EXPECT_EQ(target + "\\", Context.TargetFolder);
  chain.clear();

  // The same rights as before, but now with a file of another user inside, so above can no longer
  // be repaired and the run has to stop.
  planted::Plant({{above, planted::kAdministrators, kModify}, {above + "\\notes.txt", planted::kOtherUser}});
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, (target + "\\New\\").c_str());
  SetupPlan plan;
  // The plan is built by hand with a single entry, since the run should end before it needs disks
  // or files.
  AddDirectoryEntry(plan, "Velox\\Client\\New", "app", ScriptFolder);
  SilentView view;
  EXPECT_EQ(RunResult::NotPrepared, RunInstall(plan, view).ending);
  EXPECT_FALSE(PathExists(target + "\\New"));
  // The count is still the one from the first half, so the refused run changed no access list.
  EXPECT_EQ(1u, seen.writes.size());
  // The first line belongs to the accepted target, the other two to the refused run. The message's
  // two line breaks appear as two spaces in the log, which keeps it on one line.
  const std::vector<std::string> expected = {
      "Folder " + above + ", made by an earlier install, protected again",
      "Target folder " + target + "\\New refused: " + above + ": another account may change it",
      "Message: Setup cannot install into this folder, because other users may change this folder or what it "
      "holds. Please choose another folder:  " + above};
  EXPECT_EQ(expected, log.Lines());
  UseSecurityApi(nullptr);
}

// A target typed as a system folder keeps the system's list.
TEST(TargetFolderTest, ASystemFolderAsTargetKeepsItsList) {
  ScratchFolder scratch("target-system");
  MakeFolders(scratch / "Windows\\sub");
  // Makes the scratch folder's Windows count as the system's, so the test does not touch the real
  // one. The target is its subfolder, which shows that folders below it keep their list too.
  CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, (scratch / "Windows").c_str());
  LogCapture log(scratch);
  // Set first so that the later check can show that leaving a system folder's list alone does not
  // count against the install's outcome.
  Context.InstallOutcome = Clean;
  EXPECT_FALSE(ProtectTargetFolder((scratch / "Windows\\sub\\").c_str()));
  EXPECT_FALSE(ProtectTargetFolder("C:\\"));
  EXPECT_EQ(Clean, Context.InstallOutcome);
  const std::vector<std::string> expected = {
      "Target folder " + scratch / "Windows\\sub\\" + " is a system folder: its access list is left as it is",
      "Target folder C:\\ is a system folder: its access list is left as it is"};
  EXPECT_EQ(expected, log.Lines());
}

// A folder that existed is asked about whatever the shell counts as its own (here
// the folder that holds the profiles), and keeps its list; a folder the run has
// just made holds nothing of the system's and gets the protected list.
TEST(TargetFolderTest, AnExistingFolderThatHoldsUsersFoldersKeepsItsList) {
  ScratchFolder scratch("target-users");
  MakeFolders(scratch / "made");
  char profile[MAX_PATH] = "";
  ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, 0, profile));
  const std::string users = std::string(profile).substr(0, std::string(profile).find_last_of('\\') + 1);
  LogCapture log(scratch);
  SeenWrites seen;
  UseSecurityApi(&seen);
  Context.InstallOutcome = Clean;
  EXPECT_FALSE(ProtectTargetFolder(users.c_str()));
  // The second argument says that this run has just made the folder, so the question about the
  // shell's folders is skipped and the list is written.
  EXPECT_TRUE(ProtectTargetFolder((scratch / "made\\").c_str(), true));
  UseSecurityApi(nullptr);
  EXPECT_EQ(Clean, Context.InstallOutcome);
  EXPECT_EQ(std::vector<std::string>{"Target folder " + users + " is a system folder: its access list is left as it is"},
            log.Lines());
  // Only the made folder was written to; the folder of the profiles appears in the log but not
  // here.
  EXPECT_EQ(std::vector<std::string>{scratch / "made Administrators protected"}, seen.writes);
}

}  // namespace
