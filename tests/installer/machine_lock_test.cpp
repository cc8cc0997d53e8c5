// The machine-wide lock and the installer's own folder under ProgramData, which
// holds it and the uninstall's default log. Wine answers the running user as every
// owner and makes no links, so what an existing folder is comes from a seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log.h"
#include "machine_lock.h"
#include "permissions.h"
#include "setup_folder.h"
#include "support.h"
#include "uninstall_program.h"

namespace {

std::string SetupFolder() { return CommonAppDataFolder() + "Velox Setup\\"; }

// Every access list written through a handle, without writing it.
class RecordingSecurityApi : public SecurityApi {
 public:
  struct Write {
    std::string path;
    SECURITY_INFORMATION what;
    bool ownerAdministrators;
  };
  DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID owner, PACL) override {
    char path[MAX_PATH] = "";
    GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
    writes.push_back({path, what, owner != nullptr && IsWellKnownSid(owner, WinBuiltinAdministratorsSid)});
    return ERROR_SUCCESS;
  }
  std::vector<Write> writes;
};

// What a test says the existing folder is.
SettingsFileFacts (*tamper)(SettingsFileFacts) = nullptr;

class MachineLockTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveTree(SetupFolder()); }
  void TearDown() override { RemoveTree(SetupFolder()); }
};

TEST_F(MachineLockTest, TheFolderIsMadeProtectedThroughItsOwnHandleAndUsedAgainWhenItIsOurs) {
  RecordingSecurityApi watch;
  UseSecurityApi(&watch);
  std::string folder, why;
  ASSERT_TRUE(OpenSetupFolder(folder, why)) << why;
  EXPECT_EQ(folder, SetupFolder());
  ASSERT_EQ(watch.writes.size(), 1u);
  EXPECT_NE(watch.writes[0].path.find("\\Velox Setup"), std::string::npos) << watch.writes[0].path;
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  EXPECT_EQ(watch.writes[0].what & wanted, wanted);
  EXPECT_TRUE(watch.writes[0].ownerAdministrators);

  // Judged, not changed, from then on; the uninstall logs there.
  ASSERT_TRUE(OpenSetupFolder(folder, why)) << why;
  EXPECT_EQ(watch.writes.size(), 1u);
  EXPECT_EQ(DefaultRemovalLog(), SetupFolder() + "PELT_uninstall.log");
}

// Where a folder that is not ours is moved to: every "Velox Setup.untrusted-*"
// beside ours.
std::vector<std::string> MovedAside() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((CommonAppDataFolder() + "Velox Setup.untrusted-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(CommonAppDataFolder() + found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

void RemoveMovedAside() {
  for (const std::string& name : MovedAside()) {
    RemoveTree(name + "\\");
    DeleteFileA(name.c_str());
  }
}

std::string PlantedName() { return SetupFolder().substr(0, SetupFolder().size() - 1); }

// A test's answers for the folder's own name; the system's for every other.
SettingsFileFacts TamperedFolderAnswer(const char* path) {
  SettingsFileFacts facts = AskSettingsFile(path);
  return _stricmp(path, PlantedName().c_str()) == 0 ? tamper(facts) : facts;
}

const struct {
  const char* name;
  SettingsFileFacts (*tamper)(SettingsFileFacts);  // nullptr: a real file of that name
  const char* why;
} kNotOurs[] = {
    {"another account's", [](SettingsFileFacts f) { f.owner = FileOwner::Other; return f; },
     "its owner is another account"},
    {"others may write it", [](SettingsFileFacts f) { f.othersMayWrite = true; return f; },
     "other accounts may write it"},
    {"a link", [](SettingsFileFacts f) { f.reparsePoint = true; return f; }, "it is a link"},
    {"a file", nullptr, "it is no folder"},
};

// What a user put there first, holding a file of theirs.
void PlantNotOurs(SettingsFileFacts (*answer)(SettingsFileFacts)) {
  if (answer != nullptr) {
    MakeFolders(SetupFolder());
    WriteFile(SetupFolder() + "theirs.txt", "theirs");
    tamper = answer;
    SetupFileAnswers = TamperedFolderAnswer;
  } else {
    WriteFile(PlantedName(), "planted");
    SetupFileAnswers = AskSettingsFile;
  }
}

class NotOursTest : public MachineLockTest {
 protected:
  void SetUp() override {
    MachineLockTest::SetUp();
    DeleteFileA(PlantedName().c_str());
    RemoveMovedAside();
  }
  void TearDown() override {
    SetupFileAnswers = AskSettingsFile;
    MachineLockTest::TearDown();
    DeleteFileA(PlantedName().c_str());
    RemoveMovedAside();
  }
  ProcessStateGuard guard_;
  ScratchFolder scratch_{"machine-lock"};
};

// Any user may make the name before the first install; that must not keep every
// run out, nor may what they made be used, deleted or changed.
TEST_F(NotOursTest, AFolderOfThatNameThatIsNotOursIsMovedAsideUntouchedAndOursMadeInItsPlace) {
  for (const auto& c : kNotOurs) {
    SCOPED_TRACE(c.name);
    RemoveTree(SetupFolder());
    DeleteFileA(PlantedName().c_str());
    RemoveMovedAside();
    const std::string log = scratch_ / "install.log";
    UseInstallLog(log.c_str(), true);
    PlantNotOurs(c.tamper);
    RecordingSecurityApi watch;
    UseSecurityApi(&watch);

    MachineLock lock;
    std::string why;
    ASSERT_EQ(lock.Take(why), MachineLock::Taken) << why;
    EXPECT_TRUE(PathExists(SetupFolder() + "setup.lock"));
    EXPECT_FALSE(PathExists(SetupFolder() + "theirs.txt"));
    // Ours is made anew, protected through its own handle.
    ASSERT_EQ(watch.writes.size(), 1u);
    EXPECT_NE(watch.writes[0].path.find("\\Velox Setup"), std::string::npos) << watch.writes[0].path;
    EXPECT_TRUE(watch.writes[0].ownerAdministrators);
    UseSecurityApi(nullptr);

    // Theirs lies beside it as it was, and the log says where and why.
    const std::vector<std::string> aside = MovedAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(c.tamper != nullptr ? aside[0] + "\\theirs.txt" : aside[0]), c.tamper != nullptr ? "theirs" : "planted");
    const std::string wanted = "Moved " + PlantedName() + " aside as " + aside[0] +
                               ", untouched: it is not the installer's own folder (" + c.why;
    const std::vector<std::string> lines = InstallLogMessages(ReadFile(log));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(wanted) != std::string::npos; }))
        << ReadFile(log);
    lock.Release();
    // The uninstall logs in ours from then on.
    EXPECT_EQ(DefaultRemovalLog(), SetupFolder() + "PELT_uninstall.log");
  }
}

TEST_F(NotOursTest, OneThatCannotBeMovedAsideIsRefusedAndNeverUsed) {
  for (const auto& c : kNotOurs) {
    SCOPED_TRACE(c.name);
    RemoveTree(SetupFolder());
    DeleteFileA(PlantedName().c_str());
    PlantNotOurs(c.tamper);
    // Its maker keeps it open, letting no one rename it.
    UniqueFile held(CreateFileA(PlantedName().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held.valid());

    MachineLock lock;
    std::string why;
    EXPECT_EQ(lock.Take(why), MachineLock::Unusable);
    EXPECT_NE(why.find("is not the installer's own folder: " + std::string(c.why)), std::string::npos) << why;
    EXPECT_NE(why.find("could not be moved aside"), std::string::npos) << why;
    EXPECT_FALSE(PathExists(SetupFolder() + "setup.lock"));
    EXPECT_TRUE(MovedAside().empty());
    // The uninstall then logs where the install does.
    EXPECT_EQ(DefaultRemovalLog(), WindowsFolder() + "\\PELT_uninstall.log");
  }
}

// Before the run knows its log (the lock comes first), the line waits for it.
TEST_F(NotOursTest, WhatWasMovedAsideBeforeTheLogWasKnownOpensTheLog) {
  UseInstallLog("", false);
  PlantNotOurs(kNotOurs[0].tamper);
  MachineLock lock;
  std::string why;
  ASSERT_EQ(lock.Take(why), MachineLock::Taken) << why;
  const std::string log = scratch_ / "install.log";
  UseInstallLog(log.c_str(), true);
  InstallLog("Unattended installation");
  const std::vector<std::string> lines = InstallLogMessages(ReadFile(log));
  ASSERT_EQ(lines.size(), 2u) << ReadFile(log);
  EXPECT_EQ(lines[0].find("Moved " + PlantedName() + " aside as "), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Unattended installation");
}

TEST_F(MachineLockTest, OneHolderAtATimeAndNothingLeftWhenItLetsGo) {
  // The name every earlier version locked by, held by anyone, keeps no one out.
  HANDLE oldName = CreateMutexA(nullptr, TRUE, "Global\\QBX Installer running");
  std::string why;
  {
    MachineLock first;
    ASSERT_EQ(first.Take(why), MachineLock::Taken) << why;
    EXPECT_TRUE(PathExists(SetupFolder() + "setup.lock"));
    MachineLock second;
    EXPECT_EQ(second.Take(why), MachineLock::Busy);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(MachineLockBusy());
  }
  EXPECT_FALSE(PathExists(SetupFolder() + "setup.lock"));
  EXPECT_FALSE(MachineLockBusy());
  MachineLock again;
  EXPECT_EQ(again.Take(why), MachineLock::Taken) << why;
  CloseHandle(oldName);
}

}  // namespace
