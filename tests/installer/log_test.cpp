#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "log.h"
#include "permissions.h"
#include "setup_folder.h"
#include "support.h"

namespace {

// Each test logs under names of its own in the Windows folder and removes them: the
// tests of one prefix run side by side.
class InstallLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The log stays open between lines; a file still open cannot go.
    CloseInstallLog();
    for (const std::string& name : {kName, kFolder}) {
      std::string path = WindowsFolder() + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
      RemoveTree(path);
    }
  }

  void StartWith(const std::string& debuglog) {
    WriteFile(scratch / "setup.inf", "[program]\r\ndebuglog=" + debuglog + "\r\n");
    StartInstallLog((scratch / "setup.inf").c_str());
  }

  std::string LogPath() const { return WindowsFolder() + "\\" + kName; }

  const std::string kTest = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string kName = "velox-" + kTest + ".log";
  const std::string kFolder = "velox-logs-" + kTest;
  ScratchFolder scratch{"log"};
};

TEST_F(InstallLogTest, DateLineOnceThenTimeStampedCrLfLines) {
  StartWith(kName);
  EXPECT_EQ(LogPath(), InstallLogPath());
  SYSTEMTIME now;
  GetLocalTime(&now);
  InstallLog("first line");
  InstallLogFormat("second %s %d", "line", 2);
  std::string log = ReadFile(LogPath());

  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
  std::string dateLine = std::string(kDays[now.wDayOfWeek]) + ", " + std::to_string(now.wDay) + "/" +
                         std::to_string(now.wMonth) + "/" + std::to_string(now.wYear) + "\r\n\r\n";
  ASSERT_EQ(0u, log.find(dateLine)) << log;
  std::regex lines("(\\d\\d:\\d\\d:\\d\\d first line\\r\\n)(\\d\\d:\\d\\d:\\d\\d second line 2\\r\\n)");
  EXPECT_TRUE(std::regex_match(log.substr(dateLine.size()), lines)) << log;
}

TEST_F(InstallLogTest, EachRunStartsAfreshEvenOverAReadOnlyLog) {
  WriteFile(LogPath(), "old run\r\n");
  SetFileAttributesA(LogPath().c_str(), FILE_ATTRIBUTE_READONLY);
  StartWith(kName);
  EXPECT_FALSE(PathExists(LogPath()));
  InstallLog("new run");
  std::string log = ReadFile(LogPath());
  EXPECT_EQ(std::string::npos, log.find("old run"));
  EXPECT_NE(std::string::npos, log.find(" new run\r\n"));
}

TEST_F(InstallLogTest, DefaultNameWhenTheScriptGivesNone) {
  WriteFile(scratch / "setup.inf", "[program]\r\ntitle=x\r\n");
  StartInstallLog((scratch / "setup.inf").c_str());
  EXPECT_EQ(WindowsFolder() + "\\PELT_install.log", InstallLogPath());
}

TEST_F(InstallLogTest, UnusablePathsLoseLinesSilently) {
  // An empty name makes the path the Windows folder itself: nothing is deleted or written.
  StartWith("");
  EXPECT_EQ(WindowsFolder() + "\\", InstallLogPath());
  InstallLog("lost");
  EXPECT_TRUE(PathExists(WindowsFolder()));

  // A subfolder works only when it exists.
  StartWith(kFolder + "\\setup.log");
  InstallLog("lost too");
  EXPECT_FALSE(PathExists(WindowsFolder() + "\\" + kFolder));
  MakeFolders(WindowsFolder() + "\\" + kFolder);
  InstallLog("kept");
  EXPECT_NE(std::string::npos, ReadFile(WindowsFolder() + "\\" + kFolder + "\\setup.log").find(" kept\r\n"));
}

TEST_F(InstallLogTest, ANameThatFitsOnlyWhenCutLeavesTheFileOfTheCutNameAlone) {
  // The cut path would be the Windows folder, a backslash and the name's first
  // `room` characters: a file of that name is there already.
  const size_t room = MAX_PATH - 1 - (WindowsFolder().size() + 1);
  const std::string cutName = "velox-" + std::string(room - 6, 'c');
  const std::string victim = WindowsFolder() + "\\" + cutName;
  WriteFile(victim, "not a log");
  StartWith(cutName + ".log");
  EXPECT_EQ("", std::string(InstallLogPath()));
  InstallLog("a line");
  EXPECT_EQ("not a log", ReadFile(victim));
  DeleteFileA(victim.c_str());

  // A name of just that length fits and is used.
  StartWith(cutName.substr(1) + "x");
  EXPECT_EQ(WindowsFolder() + "\\" + cutName.substr(1) + "x", InstallLogPath());
  InstallLog("kept");
  EXPECT_NE(std::string::npos, ReadFile(InstallLogPath()).find(" kept\r\n"));
  DeleteFileA(InstallLogPath());
}

SettingsFileFacts (*tamper)(SettingsFileFacts) = nullptr;
SettingsFileFacts TamperedAnswer(const char* path) { return tamper(AskSettingsFile(path)); }

TEST_F(InstallLogTest, AnExistingLogThatIsNotPlainAndOursIsLeftForAFreshNameBesideIt) {
  const std::string victim = scratch / "victim.txt";
  const std::string fresh = WindowsFolder() + "\\velox-" + kTest + "-2.log";
  const struct {
    const char* name;
    SettingsFileFacts (*tamper)(SettingsFileFacts);  // nullptr: the system's answers
    bool hardLink;
    const char* why;  // nullptr: the log is used as it is
  } cases[] = {
      {"a plain log of ours", nullptr, false, nullptr},
      {"a second name of another file", nullptr, true, "it has more than one hard link"},
      {"another account's", [](SettingsFileFacts f) { f.owner = FileOwner::Other; return f; }, false,
       "its owner is another account"},
      {"a link", [](SettingsFileFacts f) { f.reparsePoint = true; return f; }, false, "it is a link (reparse point)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(LogPath().c_str());
    DeleteFileA(fresh.c_str());
    WriteFile(victim, "not a log");
    if (c.hardLink) {
      ASSERT_TRUE(CreateHardLinkA(LogPath().c_str(), victim.c_str(), nullptr)) << GetLastError();
    } else {
      WriteFile(LogPath(), "earlier run\r\n");
    }
    tamper = c.tamper;
    SetupFileAnswers = c.tamper != nullptr ? TamperedAnswer : AskSettingsFile;
    // Added to, as a run that finds another one running adds its lines.
    UseInstallLog(LogPath().c_str(), false);
    InstallLog("a line");
    InstallLog("another line");
    CloseInstallLog();

    EXPECT_EQ(ReadFile(victim), "not a log");
    if (c.why == nullptr) {
      EXPECT_EQ(InstallLogPath(), LogPath());
      EXPECT_EQ(ReadFile(LogPath()).find("earlier run\r\n"), 0u);
      EXPECT_NE(ReadFile(LogPath()).find(" another line\r\n"), std::string::npos);
      EXPECT_FALSE(PathExists(fresh));
      continue;
    }
    EXPECT_EQ(InstallLogPath(), fresh);
    if (!c.hardLink) {
      EXPECT_EQ(ReadFile(LogPath()), "earlier run\r\n");
    }
    const std::vector<std::string> expected = {
        "The log " + LogPath() + " is not used (" + c.why + "): this run logs to " + fresh, "a line",
        "another line"};
    EXPECT_EQ(InstallLogMessages(ReadFile(fresh)), expected);
  }
  DeleteFileA(fresh.c_str());
}

}  // namespace
