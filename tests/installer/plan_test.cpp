/*
 * Feeds short setup scripts to ParseSetupPlan and compares the SetupPlan it returns, then hands
 * such plans with made-up folders to ResolveSetupPlan and checks the directory table, the default
 * target and the file records. Parsing fills in only what the text says; the directory table stays
 * empty until resolving. A failure travels in plan.status, where code gives the reason and entry
 * can tell the place, and a plan refused by parsing keeps its refusal through resolving.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "plan.h"
#include "support.h"

// The plan as the pure function it is: a script's text in, a value out, then that
// value resolved against folders the test makes up. Only the source folder has to
// exist: the file lines are read against it.

namespace {

// Serves both the parsing and the resolving test, so a changed line here also shifts the indexes
// and records expected there. It holds the odd forms: text after the byte count, a gap in
// [DeleteFolders], a star before a directory and a question mark before a disk number.
const char kScript[] =
    "[program]\r\n"
    "title=Velox Client\r\n"
    "main=KVQ Velox\r\n"
    "version=1.2.3.4\r\n"
    "publisher=KVQ\r\n"
    "productid=Velox Test\r\n"
    "inifile=npvelox.ini\r\n"
    "uninstall=YES\r\n"
    "bytestocopy=12345 bytes\r\n"
    "[register]\r\n1=npvelox.dll\r\n"
    "[FilesToRecord]\r\n1=lnvelox.exe\r\n2=npvelox.dll\r\n"
    "[UrlProtocols]\r\n1=velox,lnvelox.exe\r\n"
    "[DeleteFolders]\r\n1=old\r\n3=never\r\n"
    "[Browsers]\r\n1=Nav,navigator.exe\r\n"
    "[directories]\r\napp=KVQ\\Velox\r\nbin=*KVQ\\Velox\\bin\r\n"
    "[disks]\r\n1=DISK1\r\n"
    "[app]\r\n1=1: lnvelox.exe\r\n2=?1: docs\\*.txt\r\n"
    "[bin]\r\n1=1: C:\\elsewhere\\jvm.dll\r\n"
    "[plugins]\r\n1=1: npvelox.dll\r\n";

// commonAppData and the plug-in folders end in a backslash, windows and system do not, and the
// resolving test expects each to reach the table exactly as spelt here.
PlanFolders MadeUpFolders(const std::string& source) {
  PlanFolders folders;
  folders.source = source;
  folders.windows = "W:\\Windows";
  folders.system = "W:\\Windows\\system32";
  folders.commonAppData = "W:\\ProgramData\\";
  folders.windowsDrive = "W:";
  folders.programFiles = "W:\\Programs";
  folders.pluginFolders = {"B:\\Fox\\plugins\\", "B:\\Nav\\Plugins\\"};
  return folders;
}

TEST(PlanTest, ScriptTextGivesTheProgramValuesAndTheLists) {
  const SetupPlan plan = ParseSetupPlan(kScript);
  EXPECT_EQ(DirectoryResult::Ok, plan.status.code);
  EXPECT_EQ("Velox Client", plan.title);
  EXPECT_EQ("KVQ Velox", plan.mainTitle);
  EXPECT_EQ("1.2.3.4", plan.version);
  EXPECT_EQ("KVQ", plan.publisher);
  EXPECT_EQ("Velox Test", plan.identity.key);
  EXPECT_FALSE(plan.identity.builtIn);
  EXPECT_EQ("npvelox.ini", plan.settingsFileName);
  EXPECT_TRUE(plan.uninstall);
  EXPECT_EQ(12345, plan.bytesToCopy);
  EXPECT_EQ(std::vector<std::string>{"npvelox.dll"}, plan.registrations);
  EXPECT_EQ((std::vector<std::string>{"lnvelox.exe", "npvelox.dll"}), plan.filesToRecord);
  EXPECT_EQ(std::vector<std::string>{"velox,lnvelox.exe"}, plan.linkSchemes);
  // Numbered lists are read from 1 until a number is missing: [DeleteFolders] has 1 and 3 but no
  // 2, so the entry at 3 is not reached.
  EXPECT_EQ(std::vector<std::string>{"old"}, plan.foldersToDelete);
  EXPECT_EQ(std::vector<std::string>{"Nav,navigator.exe"}, plan.browserSignatures);
  // Nothing of the machine yet.
  EXPECT_TRUE(plan.directories.empty());
  EXPECT_TRUE(plan.defaultTarget.empty());
}

TEST(PlanTest, ProgramValuesThatCannotBeUsed) {
  // With neither productid nor displayname the key is a built-in name, and displayname alone is
  // enough to supply one. A backslash in productid refuses the whole script, and the key then
  // holds the built-in name.
  const struct {
    const char* text;
    DirectoryResult::Code code;
    const char* key;
    const char* note;
  } cases[] = {
      {"", DirectoryResult::Ok, "KVQ on the Web BRISK", nullptr},
      {"[program]\r\ndisplayname=Velox Named\r\n", DirectoryResult::Ok, "Velox Named", nullptr},
      {"[program]\r\nproductid=bad\\id\r\n[register]\r\n1=a.dll\r\n", DirectoryResult::InvalidSection,
       "KVQ on the Web BRISK", "[program] productid=bad\\id holds one of \\ / : * ? \" < > |"},
  };
  for (const auto& c : cases) {
    const SetupPlan plan = ParseSetupPlan(c.text);
    EXPECT_EQ(c.code, plan.status.code) << c.text;
    EXPECT_EQ(c.key, plan.identity.key) << c.text;
    if (c.note == nullptr) continue;
    EXPECT_EQ(kProgramSection, plan.status.entry);
    EXPECT_EQ(std::vector<std::string>{c.note}, plan.notes);
    // A refused script's lists are not read, and resolving keeps the refusal.
    EXPECT_TRUE(plan.registrations.empty());
    ScratchFolder source("plan-refused");
    // This script has no [directories], which by itself would give NoDirectories, so
    // InvalidSection shows that the earlier refusal wins.
    EXPECT_EQ(DirectoryResult::InvalidSection, ResolveSetupPlan(plan, MadeUpFolders(source.path())).status.code);
  }
}

TEST(PlanTest, ResolvedAgainstTheFoldersGivenTheTableTargetAndFileRecords) {
  ScratchFolder source("plan-resolve");
  std::string folder = source.path();
  folder.pop_back();  // the installer's folder comes without a backslash
  const SetupPlan plan = ResolveSetupPlan(ParseSetupPlan(kScript), MadeUpFolders(folder));
  ASSERT_EQ(DirectoryResult::Ok, plan.status.code);

  // The order matters because file records refer to directories by index: the script's own come
  // first, then the three fixed ones, then a row for each plug-in folder. Here app is 0, bin is 1
  // and the plug-in folders are 5 and 6. The star before bin's path does not reach the table.
  const struct {
    const char* name;
    const char* path;
    int origin;
  } expected[] = {
      {"app", "KVQ\\Velox", ScriptFolder},        {"bin", "KVQ\\Velox\\bin", ScriptFolder},
      {"windows", "W:\\Windows", FixedFolder},    {"system", "W:\\Windows\\system32", FixedFolder},
      {"AllUsersAppData", "W:\\ProgramData\\", FixedFolder},
      {"plugins", "B:\\Fox\\plugins\\", PluginFolder}, {"plugins", "B:\\Nav\\Plugins\\", PluginFolder},
  };
  ASSERT_EQ(std::size(expected), plan.directories.size());
  for (size_t n = 0; n < std::size(expected); ++n) {
    EXPECT_STREQ(expected[n].name, plan.directories[n].name) << n;
    EXPECT_STREQ(expected[n].path, plan.directories[n].path) << n;
    EXPECT_EQ(expected[n].origin, plan.directories[n].origin) << n;
  }
  EXPECT_EQ("W:\\KVQ\\Velox\\", plan.defaultTarget);

  // Disk 1's records in the order of the table: a plug-in line once per plug-in folder.
  const DiskGroup& disk = plan.disks[0];
  EXPECT_STREQ("DISK1", disk.label);
  // directory is an index into plan.directories. A relative source gets the source folder in
  // front, C:\elsewhere\jvm.dll keeps its own drive, and the question mark in ?1: turns into
  // askFirst.
  const struct {
    std::string source;
    int directory;
    bool askFirst;
  } records[] = {
      {folder + "\\lnvelox.exe", 0, false}, {folder + "\\docs\\*.txt", 0, true},
      {"C:\\elsewhere\\jvm.dll", 1, false}, {folder + "\\npvelox.dll", 5, false},
      {folder + "\\npvelox.dll", 6, false},
  };
  for (size_t n = 0; n < std::size(records); ++n) {
    EXPECT_EQ(records[n].source, disk.records[n].sourcePattern) << n;
    EXPECT_EQ(records[n].directory, disk.records[n].directoryIndex) << n;
    EXPECT_EQ(records[n].askFirst, disk.records[n].askFirst) << n;
  }
  // The record after the last one has an empty pattern, which marks the end of the disk's list.
  EXPECT_STREQ("", disk.records[std::size(records)].sourcePattern);

  // useProgramFiles=yes puts the target below the program files folder given.
  const SetupPlan inProgramFiles =
      ResolveSetupPlan(ParseSetupPlan("[program]\r\nuseProgramFiles=yes\r\n[directories]\r\napp=\\KVQ\\Velox\r\n"),
                       MadeUpFolders(folder));
  EXPECT_EQ("W:\\Programs\\KVQ\\Velox", inProgramFiles.defaultTarget);
}

TEST(PlanTest, WhyAScriptCannotBeResolved) {
  ScratchFolder source("plan-status");
  std::string tooMany = "[directories]\r\n";
  for (int n = 1; n <= kMaxScriptDirectories + 1; ++n) tooMany += "d" + std::to_string(n) + "=D" + std::to_string(n) + "\r\n";
  // For InvalidSection, entry is kDirectoriesSection when a key in [directories] is one character
  // too long, but the row in the directory table when a file section is bad: [bin] belongs to the
  // second directory, so it gives 1. In the other rows the 0 is a filler that the loop does not
  // compare.
  const struct {
    std::string text;
    std::string sourceFolder;
    DirectoryResult::Code code;
    int entry;
  } cases[] = {
      {"[program]\r\ntitle=x\r\n", source.path(), DirectoryResult::NoDirectories, 0},
      {tooMany, source.path(), DirectoryResult::TooMany, 0},
      {"[directories]\r\n" + std::string(kMaxDirectoryKeyLength + 1, 'k') + "=K\r\n", source.path(),
       DirectoryResult::InvalidSection, kDirectoriesSection},
      {"[directories]\r\napp=A\r\nbin=B\r\n[disks]\r\n1=D\r\n[bin]\r\n1=no disk number\r\n", source.path(),
       DirectoryResult::InvalidSection, 1},
      {"[directories]\r\napp=A\r\n", source / "no-such-folder", DirectoryResult::ScriptMissing, 0},
  };
  for (const auto& c : cases) {
    const SetupPlan plan = ResolveSetupPlan(ParseSetupPlan(c.text), MadeUpFolders(c.sourceFolder));
    EXPECT_EQ(c.code, plan.status.code) << c.text.substr(0, 60);
    if (c.code == DirectoryResult::InvalidSection) {
      EXPECT_EQ(c.entry, plan.status.entry) << c.text.substr(0, 60);
    }
  }
}

}  // namespace
