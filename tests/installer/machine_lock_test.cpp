// The machine-wide lock and the installer's own folder under ProgramData, which
// holds it and the uninstall's default log. Wine answers the running user as every
// owner and makes no links, so what an existing folder is comes from a seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "machine_lock.h"
#include "permissions.h"
#include "setup_folder.h"
#include "support.h"
#include "uninstaller.h"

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
SettingsFileFacts TamperedAnswer(const char* path) { return tamper(AskSettingsFile(path)); }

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

TEST_F(MachineLockTest, AFolderOfThatNameThatIsNotOursIsNeverUsed) {
  const struct {
    const char* name;
    SettingsFileFacts (*tamper)(SettingsFileFacts);
    const char* why;
  } cases[] = {
      {"another account's", [](SettingsFileFacts f) { f.owner = FileOwner::Other; return f; },
       "its owner is another account"},
      {"others may write it", [](SettingsFileFacts f) { f.othersMayWrite = true; return f; },
       "other accounts may write it"},
      {"a link", [](SettingsFileFacts f) { f.reparsePoint = true; return f; }, "it is a link"},
      {"a file", nullptr, "it is no folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(SetupFolder());
    DeleteFileA(SetupFolder().substr(0, SetupFolder().size() - 1).c_str());
    if (c.tamper != nullptr) {
      MakeFolders(SetupFolder());
      tamper = c.tamper;
      SetupFileAnswers = TamperedAnswer;
    } else {
      WriteFile(SetupFolder().substr(0, SetupFolder().size() - 1), "planted");
      SetupFileAnswers = AskSettingsFile;
    }
    MachineLock lock;
    std::string why;
    EXPECT_EQ(lock.Take(why), MachineLock::Unusable);
    EXPECT_NE(why.find("is not the installer's own folder: " + std::string(c.why)), std::string::npos) << why;
    EXPECT_FALSE(PathExists(SetupFolder() + "setup.lock"));
    // The uninstall then logs where the install does.
    EXPECT_EQ(DefaultRemovalLog(), WindowsFolder() + "\\PELT_uninstall.log");
  }
  DeleteFileA(SetupFolder().substr(0, SetupFolder().size() - 1).c_str());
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
