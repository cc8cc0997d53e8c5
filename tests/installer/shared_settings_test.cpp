#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "dialog_view.h"
#include "browser_fixtures.h"
#include "context.h"
#include "message_boxes.h"
#include "paths.h"
#include "permissions.h"
#include "record.h"
#include "startup.h"
#include "support.h"

// The shared settings file over the installer's whole life: start-up, a cancelled
// run, installs one after the other, and a file planted by another user.

namespace {

const char kSettingsName[] = "velox-life-test.ini";

class SharedSettingsLifeTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteFileA(settings_.c_str()); }
  void TearDown() override { DeleteFileA(settings_.c_str()); }

  // What setup.exe does before its dialog.
  void StartUp() {
    ForgetClaimedSettingsFile();
    InitializePaths((scratch_ / "setup.exe").c_str(), "");
    ReadProgramSettings(ReadScriptPlan(Context.SetupScriptPath));
    ASSERT_EQ(settings_, Context.SharedSettingsFile);
  }

  std::string Setting(const char* key) const {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("Setup", key, "", value, sizeof value, settings_.c_str());
    return value;
  }

  ScratchFolder scratch_{"settings-life"};
  LogCapture log_{scratch_, std::string("inifile=") + kSettingsName + "\r\n[FilesToRecord]\r\n1=lnvelox.exe\r\n"};
  const std::string settings_ = CommonAppDataFolder() + kSettingsName;
};

// The system's own answers (under Wine the file is the running account's and
// nobody else may write it): what earlier installs and other products wrote stays
// through a start-up that is cancelled, an install and a second install.
TEST_F(SharedSettingsLifeTest, EntriesOfEarlierInstallsAndOtherProductsSurvive) {
  const std::string earlier = "[Setup]\r\nlnvelox.exe=C:\\Old\\lnvelox.exe\r\nother.exe=C:\\Other\\other.exe\r\n";
  WriteFile(settings_, earlier);

  StartUp();  // and Cancel: nothing else touches the file
  EXPECT_EQ(earlier, ReadFile(settings_));

  StartUp();
  RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe");
  EXPECT_EQ("C:\\KVQ\\lnvelox.exe", Setting("lnvelox.exe"));
  EXPECT_EQ("C:\\Other\\other.exe", Setting("other.exe"));

  StartUp();
  RecordFileLocation(nullptr, "C:\\KVQ2\\lnvelox.exe");
  EXPECT_EQ("C:\\KVQ2\\lnvelox.exe", Setting("lnvelox.exe"));
  EXPECT_EQ("C:\\Other\\other.exe", Setting("other.exe"));
  EXPECT_FALSE(SharedSettingsClaimFailed());
  for (const std::string& line : log_.Lines()) EXPECT_EQ(std::string::npos, line.find("Settings file")) << line;
}

// Start-up changes nothing, not even a link: it is logged and left for the install.
TEST_F(SharedSettingsLifeTest, StartUpOnlyLogsALink) {
  const std::string victim = scratch_ / "system.ini";
  WriteFile(victim, "[Boot]\r\nshell=explorer.exe\r\n");
  ASSERT_TRUE(CreateHardLinkA(settings_.c_str(), victim.c_str(), nullptr));
  StartUp();
  EXPECT_EQ(2u, AskSettingsFile(settings_.c_str()).linkCount);
  EXPECT_EQ("[Boot]\r\nshell=explorer.exe\r\n", ReadFile(victim));
  std::vector<std::string> lines = log_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Settings file " + settings_ + " refused, not followed: it has more than one hard link", lines.back());
}

// Another user's file held open without delete sharing cannot be made ours: nothing
// is written into it, the run is Serious and the closing text says why.
TEST_F(SharedSettingsLifeTest, AFileThatCannotBeMadeOursGetsNothingAndTheRunIsSerious) {
  const std::string planted = "[Setup]\r\nlnvelox.exe=C:\\Users\\Public\\evil.exe\r\n";
  WriteFile(settings_, planted);
  StartUp();
  AnswerSettingsOwner(FileOwner::Other);
  Context.InstallOutcome = Clean;
  HANDLE held = CreateFileA(settings_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  MessageBoxAnswerer boxes;
  RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe");
  std::vector<SeenBox> seen = boxes.stop();
  CloseHandle(held);

  EXPECT_EQ(planted, ReadFile(settings_));
  EXPECT_TRUE(SharedSettingsClaimFailed());
  EXPECT_EQ(Serious, Context.InstallOutcome);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("Unable to write to " + settings_, seen[0].text);
  const char* note = SharedSettingsClosingNote();
  ASSERT_NE(nullptr, note);
  EXPECT_NE(std::string::npos, std::string(note).find(settings_ + " could not be made safe")) << note;
  std::vector<std::string> lines = log_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Settings file " + settings_ +
                " cannot be made the installer's own (it cannot be removed): nothing written to it",
            lines.back());
}

}  // namespace
