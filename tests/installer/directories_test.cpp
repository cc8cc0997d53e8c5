#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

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
#include "support.h"

namespace {

class DirectoryTableTest : public ::testing::Test {
 protected:
  // No browser plug-in folders here: their entries have tests of their own.
  void SetUp() override { BrowserList.clear(); }

  DirectoryResult Build(const std::string& script) {
    WriteFile(source / "setup.inf", script);
    InitializePaths((source / "setup.exe").c_str(), "");
    ReadProgramSettings();
    plan = ReadInstallPlan();
    return plan.status;
  }

  static std::string Keys(const std::string& section, int count, const std::string& value) {
    std::string text = "[" + section + "]\r\n";
    for (int n = 1; n <= count; ++n) text += "k" + std::to_string(n) + "=" + value + "\r\n";
    return text;
  }

  ScratchFolder source{"directories"};
  SetupPlan plan;
};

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
    EXPECT_EQ(expected[n].path, entry.givenPath) << n;
    EXPECT_EQ(expected[n].inUse, entry.inUse) << n;
    EXPECT_EQ(expected[n].origin, entry.origin) << n;
  }

  EXPECT_STREQ("DISK1", plan.disks[0].label);
  EXPECT_STREQ("", plan.disks[1].label);
  // Sections in table order, each read up to its first gap.
  const struct {
    const char* file;
    int directory;
  } records[] = {{"app.exe", 0}, {"second.exe", 0}, {"bin\\*.dll", 1},
                 {"win.ini", 3}, {"sys.dll", 4},    {"shared.ini", 5}};
  for (int n = 0; n < 6; ++n) {
    EXPECT_EQ(source / records[n].file, plan.disks[0].records[n].sourcePattern) << n;
    EXPECT_EQ(records[n].directory, plan.disks[0].records[n].directoryIndex) << n;
    EXPECT_EQ(plan.directories[records[n].directory].origin, plan.disks[0].records[n].origin) << n;
  }
  EXPECT_TRUE(plan.disks[0].records[2].askFirst);
  EXPECT_FALSE(plan.disks[0].records[4].selected);
  EXPECT_STREQ("", plan.disks[0].records[6].sourcePattern);
}

TEST_F(DirectoryTableTest, DefaultTargetFolder) {
  char programFiles[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles);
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
  const std::string files =
      "[directories]\r\napp=KVQ\r\n[app]\r\n1=1: one.txt\r\n2=2: two.txt\r\n3=1: three.txt\r\n";
  ASSERT_EQ(DirectoryResult::Ok, Build(files + "[disks]\r\n1=D1\r\n2=D2 second\r\n").code);
  EXPECT_STREQ("D1", plan.disks[0].label);
  EXPECT_STREQ("D2", plan.disks[1].label);
  EXPECT_EQ(source / "one.txt", plan.disks[0].records[0].sourcePattern);
  EXPECT_EQ(source / "three.txt", plan.disks[0].records[1].sourcePattern);
  EXPECT_EQ(source / "two.txt", plan.disks[1].records[0].sourcePattern);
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

TEST_F(DirectoryTableTest, EmptyFirstValueLeavesEntryZeroEmpty) {
  ASSERT_EQ(DirectoryResult::Ok, Build("[directories]\r\napp=\r\nbin=BIN\r\n").code);
  ASSERT_EQ(4, static_cast<int>(plan.directories.size()));
  EXPECT_STREQ("", plan.directories[0].name);
  EXPECT_FALSE(plan.directories[0].inUse);
  EXPECT_EQ(0, plan.directories[0].origin);
  EXPECT_STREQ("windows", plan.directories[1].name);
}

TEST_F(DirectoryTableTest, Failures) {
  const std::string disks = "[disks]\r\n1=D1\r\n";
  const struct {
    std::string script;
    DirectoryResult::Code code;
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
    if (c.code == DirectoryResult::InvalidSection) {
      EXPECT_EQ(c.entry, result.entry) << c.script.substr(0, 80);
    }
  }
}

TEST_F(DirectoryTableTest, AFullTableTakesNoMoreEntries) {
  ASSERT_EQ(DirectoryResult::Ok, Build(Keys("directories", 97, "D")).code);
  EXPECT_EQ(kDirectorySlots, static_cast<int>(plan.directories.size()));  // the 97 directories and the fixed three
  EXPECT_STREQ("AllUsersAppData", plan.directories[kDirectorySlots - 1].name);
  EXPECT_FALSE(AddDirectoryEntry(plan, "C:\\plugins\\", "plugins", PluginFolder));
  EXPECT_EQ(kDirectorySlots, static_cast<int>(plan.directories.size()));
}

TEST_F(DirectoryTableTest, TooManyFileLines) {
  std::string script = "[directories]\r\napp=A\r\n[disks]\r\n1=D1\r\n[app]\r\n";
  for (int n = 1; n <= 201; ++n) script += std::to_string(n) + "=1: f" + std::to_string(n) + "\r\n";
  EXPECT_EQ(DirectoryResult::TooMany, Build(script).code);
}

TEST_F(DirectoryTableTest, MissingScriptOrSource) {
  InitializePaths((source / "setup.exe").c_str(), "");
  EXPECT_EQ(DirectoryResult::ScriptMissing, ReadInstallPlan().status.code);
  InitializePaths("C:\\velox-tests\\no-such-folder\\setup.exe", "");
  WriteFile(source / "setup.inf", "[directories]\r\napp=A\r\n");
  EXPECT_EQ(DirectoryResult::ScriptMissing, ReadInstallPlan().status.code);
}

// Every user's browser starts what the target folder holds: a link or another
// account's folder is refused, whoever made it.
TEST(TargetFolderTest, AnExistingTargetIsRefusedWhenItIsALinkOrAnotherAccounts) {
  auto facts = [](bool reparse, FileOwner owner) {
    SettingsFileFacts f;
    f.exists = true;
    f.folder = true;
    f.reparsePoint = reparse;
    f.linkCount = 1;
    f.owner = owner;
    return f;
  };
  const struct {
    const char* name;
    SettingsFileFacts facts;
    const char* refusal;
  } cases[] = {
      {"missing", SettingsFileFacts(), nullptr},
      {"Administrators", facts(false, FileOwner::Administrators), nullptr},
      {"SYSTEM", facts(false, FileOwner::System), nullptr},
      {"TrustedInstaller", facts(false, FileOwner::TrustedInstaller), nullptr},
      {"the running account", facts(false, FileOwner::RunningAccount), nullptr},
      {"another user", facts(false, FileOwner::Other), "it belongs to another account"},
      {"owner unreadable", facts(false, FileOwner::Unknown), "it belongs to another account"},
      {"junction, Administrators", facts(true, FileOwner::Administrators), "it is a link (reparse point)"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.refusal, TargetFolderRefusal(c.facts)) << c.name;
}

TEST(TargetFolderTest, ARefusedTargetIsShownAndLogged) {
  ScratchFolder scratch("target-refused");
  MakeFolders(scratch / "KVQ");
  CopyText(Context.Title, sizeof Context.Title, "KVQ Setup");
  HMODULE resources = LoadLibraryA(SETUP_EXE);  // the texts are setup.exe's
  ASSERT_NE(nullptr, resources);
  Context.Instance = resources;
  const std::string target = scratch / "KVQ\\";
  EXPECT_TRUE(AcceptExistingTarget(nullptr, target.c_str()));  // the system's answer: the running account's

  AnswerSettingsOwner(FileOwner::Other);
  MessageBoxAnswerer boxes;
  EXPECT_FALSE(AcceptExistingTarget(nullptr, target.c_str()));
  std::vector<SeenBox> seen = boxes.stop();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("KVQ Setup", seen[0].caption);
  EXPECT_NE(std::string::npos, seen[0].text.find("because it is a link or belongs to another user")) << seen[0].text;
  EXPECT_NE(std::string::npos, seen[0].text.find(target)) << seen[0].text;
  EXPECT_TRUE(PathExists(target));
  FreeLibrary(resources);
}

// A target typed as a system folder keeps the system's list.
TEST(TargetFolderTest, ASystemFolderAsTargetKeepsItsList) {
  ScratchFolder scratch("target-system");
  MakeFolders(scratch / "Windows\\sub");
  CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, (scratch / "Windows").c_str());
  LogCapture log(scratch);
  Context.InstallOutcome = Clean;
  EXPECT_FALSE(ProtectTargetFolder((scratch / "Windows\\sub\\").c_str()));
  EXPECT_FALSE(ProtectTargetFolder("C:\\"));
  EXPECT_EQ(Clean, Context.InstallOutcome);
  const std::vector<std::string> expected = {
      "Target folder " + scratch / "Windows\\sub\\" + " is a system folder: its access list is left as it is",
      "Target folder C:\\ is a system folder: its access list is left as it is"};
  EXPECT_EQ(expected, log.Lines());
}

}  // namespace
