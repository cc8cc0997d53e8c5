#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "context.h"
#include "dialog_view.h"
#include "machine_lock.h"
#include "message_boxes.h"
#include "paths.h"
#include "record.h"
#include "startup.h"
#include "support.h"
#include "wait.h"

namespace {

struct PathCase {
  const char* modulePath;
  const char* commandLine;
  const char* sourceFolder;
  const char* scriptPath;
};

TEST(StartupPathsTest, SourceFolderAndScriptPath) {
  const PathCase cases[] = {
      {"C:\\media\\setup.exe", "", "C:\\media", "C:\\media\\setup.inf"},
      {"C:\\media\\setup.exe", "custom.inf", "C:\\media", "C:\\media\\custom.inf"},
      {"E:\\setup.exe", "", "E:", "E:\\setup.inf"},
      // Taken whole: quotes stay, blanks stay, a drive letter is not an absolute path.
      {"C:\\media\\setup.exe", "\"other.inf\"", "C:\\media", "C:\\media\\\"other.inf\""},
      {"C:\\media\\setup.exe", "D:\\x.inf", "C:\\media", "C:\\media\\D:\\x.inf"},
      {"C:\\media\\setup.exe", "two words.inf", "C:\\media", "C:\\media\\two words.inf"},
  };
  for (const PathCase& c : cases) {
    InitializePaths(c.modulePath, c.commandLine);
    EXPECT_STREQ(c.sourceFolder, Context.SourceFolder) << c.modulePath << " " << c.commandLine;
    EXPECT_STREQ(c.scriptPath, Context.SetupScriptPath) << c.modulePath << " " << c.commandLine;
  }
  std::string windows = WindowsFolder();
  EXPECT_EQ(windows, Context.WindowsFolder);
  EXPECT_EQ(windows.substr(0, 2), Context.WindowsDrive);
  EXPECT_EQ(windows + "\\kvqwpsi.ini", Context.WindowsMachineSettingsFile);
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  EXPECT_STREQ(system, Context.SystemFolder);
}

TEST(StartupPathsTest, AnOverlongCommandLineIsCutToThePathBuffer) {
  std::string huge(100000, 'x');
  InitializePaths("C:\\media\\setup.exe", huge.c_str());
  EXPECT_EQ(MAX_PATH - 1, static_cast<int>(strlen(Context.SetupScriptPath)));
}

TEST(StartupPathsTest, ByteCountParsing) {
  const struct {
    const char* text;
    long long expected;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {"-5", -5}, {"  +7", 7}, {"3000000000", 3000000000LL}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, ParseByteCount(c.text)) << c.text;
}

class ProgramSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { DeleteFileA((WindowsFolder() + "\\velox-test-settings.ini").c_str()); }

  void Start(const std::string& script) {
    WriteFile(scratch / "setup.inf", script);
    InitializePaths((scratch / "setup.exe").c_str(), "");
    ReadProgramSettings(ReadScriptPlan(Context.SetupScriptPath));
  }

  ScratchFolder scratch{"settings"};
};

TEST_F(ProgramSettingsTest, WithoutInifile) {
  Start("[program]\r\ntitle=" + std::string(150, 'T') + "\r\nmain=Velox Client\r\nbytestocopy=1000\r\n");
  std::string common = CommonAppDataFolder();
  EXPECT_EQ(common, Context.CommonAppDataFolder);
  EXPECT_EQ(common, Context.SharedSettingsFile);
  EXPECT_EQ(common + "kvqwpsi.ini", Context.MachineSettingsFile);
  EXPECT_STREQ(".ini", Context.PreviousSettingsPath);
  EXPECT_EQ(std::string(99, 'T'), Context.Title);
  EXPECT_STREQ("Velox Client", Context.MainTitle);
  EXPECT_EQ(1000, Context.BytesToCopy);
}

TEST_F(ProgramSettingsTest, WithInifileAndAnOlderSettingsPath) {
  WriteFile(WindowsFolder() + "\\velox-test-settings.ini", "[Setup]\r\nPsi=C:\\old\\client.dat\r\n");
  Start("[program]\r\ninifile=velox-test-settings.ini\r\nbytestocopy=4294967296 bytes\r\n");
  EXPECT_EQ(CommonAppDataFolder() + "velox-test-settings.ini", Context.SharedSettingsFile);
  EXPECT_STREQ("C:\\old\\client.ini", Context.PreviousSettingsPath);
  EXPECT_STREQ("", Context.Title);
  // A medium of 4 GiB keeps its size.
  EXPECT_EQ(4294967296LL, Context.BytesToCopy);
}

TEST_F(ProgramSettingsTest, SettingsPathsThatDoNotFitAreLeftEmptyAndNeverWritten) {
  // The cut path would name a file in the all-users folder that is there already.
  const std::string common = CommonAppDataFolder();
  const std::string cutName = "velox-" + std::string(MAX_PATH - 1 - common.size() - 6, 'c');
  const std::string victim = common + cutName;
  WriteFile(victim, "[Setup]\r\nlnvelox.exe=C:\\theirs\\lnvelox.exe\r\n");
  Start("[program]\r\ninifile=" + cutName + ".ini\r\n[FilesToRecord]\r\n1=lnvelox.exe\r\n");
  EXPECT_STREQ("", Context.SharedSettingsFile);
  EXPECT_EQ(common + "kvqwpsi.ini", Context.MachineSettingsFile);
  RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe");
  EXPECT_EQ("[Setup]\r\nlnvelox.exe=C:\\theirs\\lnvelox.exe\r\n", ReadFile(victim));
  DeleteFileA(victim.c_str());
}

// Handles this thread's messages, as the thread of a program in front does, until
// the process has ended or 20 s have passed.
void HandleMessagesUntilEnded(HANDLE process) {
  DWORD started = GetTickCount();
  while (MsgWaitForMultipleObjects(1, &process, FALSE, 500, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         GetTickCount() - started < 20000) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

// The real program, started the way a user starts it.
class SetupProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetFileAttributesA(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(logPath.c_str());
  }

  // Waits until the start-up has replaced the earlier log named by the script
  // (deleted it, and perhaps begun a new one), then ends the program: whatever it
  // shows next is not the subject here.
  bool LogDeletedBy(PROCESS_INFORMATION& process) {
    bool deleted = WaitUntil([&] { return ReadFile(logPath).find("earlier run") == std::string::npos; }, 10000);
    WaitForExit(process, deleted ? 500 : 0);
    return deleted;
  }

  std::string logPath = WindowsFolder() + "\\velox-startup-test.log";
};

TEST_F(SetupProgramTest, ReadsTheScriptBesideItAtTheRootOfADrive) {
  CopyFileA(SETUP_EXE, "R:\\setup.exe", FALSE);
  WriteFile("R:\\setup.inf", "[program]\r\ndebuglog=velox-startup-test.log\r\n");
  WriteFile(logPath, "earlier run\r\n");
  SetFileAttributesA(logPath.c_str(), FILE_ATTRIBUTE_READONLY);
  PROCESS_INFORMATION process = StartProgram("R:\\setup.exe", "");
  EXPECT_TRUE(LogDeletedBy(process));
  DeleteFileA("R:\\setup.exe");
  DeleteFileA("R:\\setup.inf");
}

TEST_F(SetupProgramTest, ACommandLineNamesAnotherScriptInTheSameFolder) {
  ScratchFolder media("media");
  CopyFileA(SETUP_EXE, (media / "setup.exe").c_str(), FALSE);
  WriteFile(media / "setup.inf", "[program]\r\ndebuglog=velox-wrong.log\r\n");
  WriteFile(media / "custom.inf", "[program]\r\ndebuglog=velox-startup-test.log\r\n");
  WriteFile(logPath, "earlier run\r\n");
  PROCESS_INFORMATION process = StartProgram(media / "setup.exe", "custom.inf");
  EXPECT_TRUE(LogDeletedBy(process));
}

TEST_F(SetupProgramTest, ALogNameThatFitsOnlyWhenCutLeavesTheFileOfTheCutNameAlone) {
  const size_t room = MAX_PATH - 1 - (WindowsFolder().size() + 1);
  const std::string cutName = "velox-" + std::string(room - 6, 'c');
  const std::string victim = WindowsFolder() + "\\" + cutName;
  WriteFile(victim, "not a log\r\n");
  ScratchFolder media("long-log");
  CopyFileA(SETUP_EXE, (media / "setup.exe").c_str(), FALSE);
  WriteFile(media / "setup.inf", "[program]\r\ndebuglog=" + cutName + ".log\r\n");
  PROCESS_INFORMATION process = StartProgram(media / "setup.exe", "");
  // By the time the dialog is there the start-up has logged what it found.
  bool opened = WaitUntil([&] { return FindMainDialog(process.dwProcessId) != nullptr; });
  WaitForExit(process, 0);
  EXPECT_TRUE(opened);
  EXPECT_EQ("not a log\r\n", ReadFile(victim));
  DeleteFileA(victim.c_str());
}

TEST_F(SetupProgramTest, ASecondInstallerEndsAtOnceAndTouchesNothing) {
  // Stand in for a first installer: a window of the marker class.
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "QBX Installer";
  RegisterClassA(&windowClass);
  HWND marker = CreateWindowExA(0, "QBX Installer", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, marker);

  ScratchFolder media("second");
  CopyFileA(SETUP_EXE, (media / "setup.exe").c_str(), FALSE);
  WriteFile(media / "setup.inf", "[program]\r\ndebuglog=velox-startup-test.log\r\n");
  WriteFile(logPath, "first installer's log\r\n");
  // The first installer's thread keeps handling messages, as a dialog's does, while
  // the second one brings it to the front.
  PROCESS_INFORMATION second = StartProgram(media / "setup.exe", "");
  HandleMessagesUntilEnded(second.hProcess);
  EXPECT_EQ(0, WaitForExit(second, 0));
  EXPECT_EQ("first installer's log\r\n", ReadFile(logPath));
  DestroyWindow(marker);
  UnregisterClassA("QBX Installer", windowClass.hInstance);
}

TEST_F(SetupProgramTest, ASecondStartBringsTheFirstInstallersDialogToTheFront) {
  ScratchFolder media("first");
  CopyFileA(SETUP_EXE, (media / "setup.exe").c_str(), FALSE);
  WriteFile(media / "setup.inf", "[program]\r\ndebuglog=velox-startup-test.log\r\n[directories]\r\napp=KVQ\r\n");
  // An installer ended by an earlier test may not be gone yet; while it holds the
  // machine-wide lock the first start here would only say so.
  ASSERT_TRUE(WaitUntil([] { return !MachineLockBusy(); }, 30000));
  PROCESS_INFORMATION first = StartProgram(media / "setup.exe", "");
  HWND dialog = nullptr;
  WaitUntil([&] {
    dialog = FindMainDialog(first.dwProcessId);
    return dialog != nullptr && IsWindowVisible(dialog);
  }, 60000);
  ASSERT_NE(nullptr, dialog);

  // Another window in front, as when the user has gone on working elsewhere.
  HWND elsewhere = CreateWindowExA(0, "STATIC", "elsewhere", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                   nullptr, nullptr, nullptr);
  SetForegroundWindow(elsewhere);
  EXPECT_EQ(elsewhere, GetForegroundWindow());

  // This thread handles its messages while the second start works, as a program in
  // front does.
  PROCESS_INFORMATION second = StartProgram(media / "setup.exe", "");
  HandleMessagesUntilEnded(second.hProcess);
  EXPECT_EQ(0, WaitForExit(second, 0));
  EXPECT_EQ(dialog, GetForegroundWindow());

  DestroyWindow(elsewhere);
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(0, WaitForExit(first, 20000));
}

TEST_F(SetupProgramTest, WhileAnotherRunHoldsTheLockTheDialogSaysSoAndInstallsNothing) {
  ScratchFolder media("locked");
  CopyFileA(SETUP_EXE, (media / "setup.exe").c_str(), FALSE);
  WriteFile(media / "setup.inf", "[program]\r\ndebuglog=velox-startup-test.log\r\n[directories]\r\napp=KVQ\r\n");
  WriteFile(logPath, "the other run's log\r\n");
  // An unattended run elsewhere: it holds the lock and has no window on this desktop.
  MachineLock lock;
  std::string why;
  ASSERT_EQ(lock.Take(why), MachineLock::Taken) << why;

  PROCESS_INFORMATION process = StartProgram(media / "setup.exe", "");
  MessageBoxAnswerer answerer({IDOK}, IDOK, process.dwProcessId);
  EXPECT_EQ(0, WaitForExit(process, 20000));
  std::vector<SeenBox> boxes = answerer.stop();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Setup");
  EXPECT_EQ(boxes[0].text,
            "Another installation or removal of KVQ on the Web BRISK is running on this computer, without a window "
            "here (in another session, or started by a deployment tool).\n\nSetup installs nothing while it runs: "
            "start Setup again once it has finished.");
  // Not even its log was started.
  EXPECT_EQ(ReadFile(logPath), "the other run's log\r\n");
}

}  // namespace
