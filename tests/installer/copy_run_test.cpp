// Installs driven through the real installer's dialog, as a person would.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "progress.h"
#include "resource.h"
#include "support.h"
#include "screenshot.h"
#include "ui_driver.h"
#include "wait.h"

namespace {

constexpr DWORD kWaitMs = 30000;
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";
const std::string kLibraries = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string IniValue(const std::string& file, const char* section, const char* key) {
  char value[MAX_PATH] = "";
  GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
  return value;
}

std::string UninstallValue(const char* name) {
  char value[MAX_PATH] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return "";
  }
  return value;
}

DWORD UninstallNumber(const char* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  RegGetValueA(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

// One installer run: the installation medium (setup.exe, its script and the source
// files) and a target folder in a scratch folder of its own, and the dialog.
class InstallerRun {
 public:
  InstallerRun(const std::string& name, const std::string& script, const std::map<std::string, std::string>& files)
      : scratch_("copy-" + name) {
    MakeFolders(scratch_ / "media");
    EXPECT_TRUE(CopyFileA(SETUP_EXE, Media("setup.exe").c_str(), FALSE));
    WriteFile(Media("setup.inf"),
              "[program]\r\ndebuglog=..\\velox-tests\\copy-" + name + "\\install.log\r\n" + script);
    for (const auto& file : files) {
      std::string path = Media(file.first);
      MakeFolders(path.substr(0, path.find_last_of('\\')));
      WriteFile(path, file.second);
    }
  }

  ~InstallerRun() {
    if (process_.hProcess != nullptr) {
      DWORD code = 0;
      if (!ui::WaitForExit(process_.hProcess, 100, &code)) TerminateProcess(process_.hProcess, 255);
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
  }

  std::string Media(const std::string& name) const { return scratch_ / ("media\\" + name); }
  std::string Target(const std::string& name = "") const { return scratch_ / ("target\\" + name); }
  std::string Log() const { return ReadFile(scratch_ / "install.log"); }
  HWND dialog() const { return dialog_; }
  DWORD processId() const { return process_.dwProcessId; }

  // Starts setup.exe and waits for its dialog. The dialog shows itself only once
  // its first messages are handled; a person cannot press OK before that.
  void Start() {
    ASSERT_TRUE(ui::StartProcess("\"" + Media("setup.exe") + "\"", (scratch_ / "media").c_str(), &process_));
    HWND found = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      found = FindMainDialog(process_.dwProcessId);
      return found != nullptr && IsWindowVisible(found) && IsWindowEnabled(GetDlgItem(found, IDOK));
    }));
    dialog_ = found;
  }

  // Types the target folder and presses OK.
  void Install() {
    ASSERT_TRUE(ui::SetEditText(dialog_, IDC_TARGET_FOLDER, Target().c_str()));
    ASSERT_TRUE(ui::PressButton(dialog_, IDOK));
  }

  ui::MessageBoxInfo Answer(int button) {
    ui::MessageBoxInfo box;
    EXPECT_TRUE(ui::WaitForMessageBox(process_.dwProcessId, kWaitMs, &box));
    if (box.window != nullptr) {
      ui::PressButton(box.window, button);
      ui::WaitUntilGone(box.window, kPatienceMs);
    }
    return box;
  }

  // The copy waits for Retry, Skip File or Cancel.
  bool Waiting() const {
    return ui::GetControlText(dialog_, IDOK) == "Retry" &&
           ui::ControlVisibility(dialog_, IDC_SKIP_FILE) == ui::Visibility::Shown;
  }
  bool WaitForChoice() const { return WaitUntil([&] { return Waiting(); }); }

  bool Finished() const { return ui::GetControlText(dialog_, IDCANCEL) == "Finish"; }
  std::string StatusLine() const { return ui::GetControlText(dialog_, IDC_STATUS_LINE); }
  std::string Percent() const { return ui::GetControlText(dialog_, IDC_PERCENT); }
  // The blobs shown; -1 when one of them is missing from the dialog.
  int LitBlobs() const {
    int lit = 0;
    for (int id = IDC_FIRST_BLOB; id < IDC_FIRST_BLOB + kBlobCount; ++id) {
      ui::Visibility blob = ui::ControlVisibility(dialog_, id);
      if (blob == ui::Visibility::Missing) return -1;
      lit += blob == ui::Visibility::Shown ? 1 : 0;
    }
    return lit;
  }

  // Ends the installer at once, as a crash or a task manager would.
  bool Terminate() {
    return TerminateProcess(process_.hProcess, 1) && WaitForSingleObject(process_.hProcess, kWaitMs) == WAIT_OBJECT_0;
  }

  // Waits for the program to end; its exit code, or -1.
  int WaitForExit() {
    DWORD code = 0;
    return ui::WaitForExit(process_.hProcess, kWaitMs, &code) ? static_cast<int>(code) : -1;
  }

 private:
  ScratchFolder scratch_;
  PROCESS_INFORMATION process_ = {};
  HWND dialog_ = nullptr;
};

class CopyPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    DeleteFileA(settings_.c_str());
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    DeleteFileA(settings_.c_str());
  }

  const std::string settings_ = CommonAppDataFolder() + "npvelox.ini";
};

TEST_F(CopyPhaseTest, InstallsWhatTheScriptListsAndRecordsIt) {
  InstallerRun run("main",
                   "title=KVQ Setup\r\nmain=KVQ BRISK\r\ninifile=npvelox.ini\r\n"
                   "[directories]\r\napp=KVQ\\BRISK\r\nlib=lib\r\n"
                   "[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: files\\*.txt\r\n2=1: nothing*.zzz\r\n3=!1: optional.dat\r\n"
                   "4=+1: optional2.dat\r\n5=1: lnvelox.exe\r\n6=1: readonly.txt\r\n"
                   "[lib]\r\n1=1: client.jar\r\n"
                   "[windows]\r\n1=1: win.ini\r\n"
                   "[FilesToRecord]\r\n1=lnvelox.exe\r\n2=client.jar\r\n",
                   {{"files\\a.txt", "a"},
                    {"files\\b.txt", "bb"},
                    {"files\\folder.txt\\inner.txt", "passed over"},
                    {"optional.dat", "1"},
                    {"optional2.dat", "2"},
                    {"lnvelox.exe", "launcher"},
                    {"readonly.txt", "new"},
                    {"client.jar", "archive"},
                    {"win.ini", "not ours to replace"}});
  // A read-only file of an earlier install in the target folder.
  MakeFolders(run.Target());
  WriteFile(run.Target("readonly.txt"), "old");
  SetFileAttributesA(run.Target("readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  std::string windowsIni = WindowsFolder() + "\\win.ini";
  std::string windowsIniBefore = ReadFile(windowsIni);

  run.Start();
  run.Install();
  run.Answer(IDYES);  // overwrite the folder that holds files
  ASSERT_TRUE(WaitUntil([&] { return run.Finished(); }));

  EXPECT_EQ("Setup has been successfully completed.", run.StatusLine());
  // No bytestocopy: no progress display, not even at the end.
  EXPECT_EQ(ui::Visibility::Hidden, ui::ControlVisibility(run.dialog(), IDC_PERCENT));
  EXPECT_EQ(ui::Visibility::Hidden, ui::ControlVisibility(run.dialog(), IDC_PROGRESS_FRAME));
  EXPECT_EQ(0, run.LitBlobs());

  for (const char* name : {"a.txt", "b.txt", "lnvelox.exe", "readonly.txt", "lib\\client.jar"}) {
    EXPECT_TRUE(PathExists(run.Target(name))) << name;
  }
  for (const char* name : {"folder.txt", "optional.dat", "optional2.dat", "win.ini"}) {
    EXPECT_FALSE(PathExists(run.Target(name))) << name;
  }
  EXPECT_EQ("new", ReadFile(run.Target("readonly.txt")));
  EXPECT_EQ(0u, GetFileAttributesA(run.Target("readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(windowsIniBefore, ReadFile(windowsIni));

  // The record holds exactly what was made and copied.
  std::string record = run.Target("desetup.inf");
  EXPECT_EQ("KVQ BRISK", IniValue(record, "Program", "title"));
  EXPECT_EQ(run.Target(), IniValue(record, "Directories", "1"));
  EXPECT_EQ(run.Target("lib"), IniValue(record, "Directories", "2"));
  EXPECT_EQ("", IniValue(record, "Directories", "3"));
  std::vector<std::string> files;
  for (int n = 1; n <= 6; ++n) files.push_back(IniValue(record, "Files", std::to_string(n).c_str()));
  std::sort(files.begin(), files.begin() + 2);
  EXPECT_EQ(std::vector<std::string>({run.Target("a.txt"), run.Target("b.txt"), run.Target("lnvelox.exe"),
                                      run.Target("readonly.txt"), run.Target("lib\\client.jar"), ""}),
            files);

  EXPECT_EQ(run.Target("lnvelox.exe"), IniValue(settings_, "Setup", "lnvelox.exe"));
  EXPECT_EQ(run.Target("lib\\client.jar"), IniValue(settings_, "Setup", "client.jar"));

  EXPECT_EQ("KVQ on the Web BRISK", UninstallValue("DisplayName"));
  EXPECT_EQ(run.Media("setup.exe"), UninstallValue("UninstallString"));
  EXPECT_EQ(run.Media("setup.exe") + ",1", UninstallValue("DisplayIcon"));
  for (const char* name : {"NoRemove", "NoModify", "NoRepair"}) EXPECT_EQ(1u, UninstallNumber(name)) << name;

  std::string log = run.Log();
  EXPECT_EQ(1, Count(log, "Copying " + run.Media("files\\a.txt") + " to " + run.Target("a.txt")));
  EXPECT_EQ(5, Count(log, "Copy Completely OK"));
  for (const char* never : {"nothing", "optional", "folder.txt", "win.ini", "iPercent="}) {
    EXPECT_EQ(0, Count(log, never)) << never;
  }

  ui::PressButton(run.dialog(), IDCANCEL);
  EXPECT_EQ(0, run.WaitForExit());
}

TEST_F(CopyPhaseTest, ASecondInstallLeavesOnlyItsOwnRecord) {
  const char* script =
      "[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n[app]\r\n1=1: *.dat\r\n";
  InstallerRun first("first", script, {{"one.dat", "1"}, {"two.dat", "2"}});
  first.Start();
  first.Install();
  ASSERT_TRUE(WaitUntil([&] { return first.Finished(); }));
  ui::PressButton(first.dialog(), IDCANCEL);
  ASSERT_EQ(0, first.WaitForExit());

  // The second medium installs into the first one's target folder.
  InstallerRun second("second", script, {{"three.dat", "3"}});
  second.Start();
  ASSERT_TRUE(ui::SetEditText(second.dialog(), IDC_TARGET_FOLDER, first.Target().c_str()));
  ASSERT_TRUE(ui::PressButton(second.dialog(), IDOK));
  second.Answer(IDYES);
  ASSERT_TRUE(WaitUntil([&] { return second.Finished(); }));
  ui::PressButton(second.dialog(), IDCANCEL);
  ASSERT_EQ(0, second.WaitForExit());

  std::string record = first.Target("desetup.inf");
  EXPECT_EQ(first.Target("three.dat"), IniValue(record, "Files", "1"));
  EXPECT_EQ("", IniValue(record, "Files", "2"));
  EXPECT_EQ(second.Media("setup.exe"), UninstallValue("UninstallString"));
}

TEST_F(CopyPhaseTest, RetrySkipAndProgressThroughTheDialog) {
  InstallerRun run("retry",
                   "title=KVQ Setup\r\nbytestocopy=1000\r\n"
                   "[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: first.dat\r\n2=1: empty.dat\r\n3=1: nothing*.zzz\r\n"
                   "4=1: C:\\velox-tests\\copy-retry\\target\\same.txt\r\n5=1: last.dat\r\n"
                   "6=1: C:\\velox-tests\\copy-retry\\target\\same2.txt\r\n",
                   {{"first.dat", std::string(500, 'f')}, {"empty.dat", ""}, {"last.dat", std::string(496, 'l')}});
  MakeFolders(run.Target());
  WriteFile(run.Target("same.txt"), "itself");
  WriteFile(run.Target("same2.txt"), "itself");

  run.Start();
  run.Install();
  run.Answer(IDYES);

  // A copy onto itself: logged, no message (a message would come before the
  // choice and hold it back), and a choice.
  ASSERT_TRUE(run.WaitForChoice());
  EXPECT_EQ(1, Count(run.Log(), "Copy fail 1"));
  // 500 of 1000; the empty file and the pattern without a match add nothing.
  EXPECT_EQ("50%", run.Percent());
  EXPECT_EQ(10, run.LitBlobs());
  EXPECT_EQ(1, Count(run.Log(), "iPercent="));
  EXPECT_EQ(0, Count(run.Log(), "nothing"));
  // Retry fails the same way.
  ui::PressButton(run.dialog(), IDOK);
  ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), "Copy fail 1") == 2; }));
  ASSERT_TRUE(run.WaitForChoice());
  ui::PressButton(run.dialog(), IDC_SKIP_FILE);

  // Skip went on: the next file is counted, then the second text file fails.
  ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), "Copy fail 1") == 3; }));
  ASSERT_TRUE(run.WaitForChoice());
  EXPECT_EQ("99%", run.Percent());  // 996 of 1000 is held below 100
  EXPECT_EQ(19, run.LitBlobs());
  EXPECT_TRUE(SaveWindowShot(run.dialog(), TEST_BINARY_DIR "/copy-waiting-for-a-choice.bmp"));
  ui::PressButton(run.dialog(), IDC_SKIP_FILE);

  ASSERT_TRUE(WaitUntil([&] { return run.Finished(); }));
  // Skipped text files leave the outcome at "problems".
  EXPECT_EQ(0u, run.StatusLine().find("Setup encountered some problems"));
  EXPECT_EQ("100%", run.Percent());
  EXPECT_EQ(20, run.LitBlobs());
  ui::PressButton(run.dialog(), IDCANCEL);
  EXPECT_EQ(0, run.WaitForExit());
}

// Repaints are spaced out while files come quickly, but a box holds the copy: what
// stands behind it must be the true figure, not one a throttled repaint left.
TEST_F(CopyPhaseTest, WhileABoxIsUpTheProgressShowsTheTrueFigure) {
  const struct {
    const char* name;
    int64_t firstBytes;
    const char* secondLine;
    bool secondHeld;  // opened with no sharing: its copy tells so in a box
    const char* box;
  } cases[] = {
      {"question-after-large", 25 << 20, "2=?1: second.dat", false, "Copy second.dat [6 bytes]?"},
      {"question-after-small", 100, "2=?1: second.dat", false, "Copy second.dat [6 bytes]?"},
      {"message-after-small", 100, "2=1: second.dat", true, "Error opening source file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRun run(std::string("box-") + c.name,
                     "title=KVQ Setup\r\nbytestocopy=1\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                     "[app]\r\n1=1: first.dat\r\n" + std::string(c.secondLine) + "\r\n",
                     {{"first.dat", std::string(static_cast<size_t>(c.firstBytes), 'f')}, {"second.dat", "second"}});
    HANDLE held = c.secondHeld ? CreateFileA(run.Media("second.dat").c_str(), GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                               : INVALID_HANDLE_VALUE;
    run.Start();
    run.Install();
    ui::MessageBoxInfo box;
    ASSERT_TRUE(ui::WaitForMessageBox(run.processId(), kWaitMs, &box));
    EXPECT_EQ(0u, box.text.find(c.box)) << box.text;
    // Far more than the one byte announced: held below 100 until the end.
    EXPECT_EQ("99%", run.Percent());
    EXPECT_EQ(19, run.LitBlobs());
    ui::PressButton(box.window, c.secondHeld ? IDOK : IDYES);
    ui::WaitUntilGone(box.window, kPatienceMs);
    if (held != INVALID_HANDLE_VALUE) {
      ASSERT_TRUE(run.WaitForChoice());
      EXPECT_EQ("99%", run.Percent());
      CloseHandle(held);
      ui::PressButton(run.dialog(), IDC_SKIP_FILE);
    }
    ASSERT_TRUE(WaitUntil([&] { return run.Finished(); }));
    EXPECT_EQ("100%", run.Percent());
    EXPECT_EQ(20, run.LitBlobs());
    ui::PressButton(run.dialog(), IDCANCEL);
    EXPECT_EQ(0, run.WaitForExit());
  }
}

TEST_F(CopyPhaseTest, AnInstallerEndedHardLeavesItsLogAndRecordUpToItsLastStep) {
  // The second file's target is a folder: the copy stops at "Error removing file"
  // with its "Copying" line written, and the installer is ended there.
  InstallerRun run("ended",
                   "title=KVQ Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: first.txt\r\n2=1: second.txt\r\n",
                   {{"first.txt", "one"}, {"second.txt", "two"}});
  MakeFolders(run.Target("second.txt"));
  run.Start();
  run.Install();
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::WaitForMessageBox(run.processId(), kWaitMs, &box));
  if (box.text.find("Error removing file") != 0) {  // the question about a folder that is not empty
    box = run.Answer(IDYES);
    ASSERT_TRUE(ui::WaitForMessageBox(run.processId(), kWaitMs, &box));
  }
  EXPECT_EQ(0u, box.text.find("Error removing file")) << box.text;
  // Open to others while the installer runs: readable, and deletable.
  std::string logPath = run.Media("..\\install.log");
  HANDLE other = CreateFileA(logPath.c_str(), GENERIC_READ | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, other);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  ASSERT_TRUE(run.Terminate());

  std::vector<std::string> messages = InstallLogMessages(run.Log());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ("Copying " + run.Media("second.txt") + " to " + run.Target("second.txt"), messages.back());
  EXPECT_EQ("\r\n", run.Log().substr(run.Log().size() - 2));
  EXPECT_EQ(1, Count(run.Log(), "Copy Completely OK"));
  EXPECT_EQ(run.Target("first.txt"), IniValue(run.Target("desetup.inf"), "Files", "1"));
  EXPECT_EQ("", IniValue(run.Target("desetup.inf"), "Files", "2"));
}

TEST_F(CopyPhaseTest, SkippingAFailedProgramIsSerious) {
  // The program first; a later text-file failure does not make it less serious.
  InstallerRun run("serious",
                   "title=KVQ Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: C:\\velox-tests\\copy-serious\\target\\SAME.EXE\r\n"
                   "2=1: C:\\velox-tests\\copy-serious\\target\\same.txt\r\n",
                   {});
  MakeFolders(run.Target());
  WriteFile(run.Target("SAME.EXE"), "itself");
  WriteFile(run.Target("same.txt"), "itself");
  run.Start();
  run.Install();
  run.Answer(IDYES);
  for (int failure = 1; failure <= 2; ++failure) {
    ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), "Copy fail 1") == failure; }));
    ASSERT_TRUE(run.WaitForChoice());
    ui::PressButton(run.dialog(), IDC_SKIP_FILE);
  }
  ASSERT_TRUE(WaitUntil([&] { return run.Finished(); }));
  EXPECT_EQ(0u, run.StatusLine().find("Setup encountered some serious problems"));
  ui::PressButton(run.dialog(), IDCANCEL);
  EXPECT_EQ(0, run.WaitForExit());
}

TEST_F(CopyPhaseTest, LibrariesAreRegisteredAndAFailureOffersRetry) {
  InstallerRun run("register",
                   "title=KVQ Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: regfalse.dll\r\n2=1: regok.dll\r\n"
                   "[register]\r\n1=regfalse.dll\r\n2=REGOK.DLL\r\n",
                   {});
  for (const char* library : {"regfalse.dll", "regok.dll"}) {
    ASSERT_TRUE(CopyFileA((kLibraries + library).c_str(), run.Media(library).c_str(), FALSE));
  }
  run.Start();
  run.Install();

  // The failed registration: its message, then the choice; Retry copies and
  // registers again.
  EXPECT_EQ("Error registering DLL:\nregfalse.dll", run.Answer(IDOK).text);
  ASSERT_TRUE(run.WaitForChoice());
  ui::PressButton(run.dialog(), IDOK);
  EXPECT_EQ("Error registering DLL:\nregfalse.dll", run.Answer(IDOK).text);
  ASSERT_TRUE(run.WaitForChoice());
  EXPECT_EQ("DllRegisterServer\nDllRegisterServer\n", ReadFile(run.Target("regfalse.dll.calls")));
  ui::PressButton(run.dialog(), IDC_SKIP_FILE);

  ASSERT_TRUE(WaitUntil([&] { return run.Finished(); }));
  // A library left unregistered makes the outcome serious.
  EXPECT_EQ(0u, run.StatusLine().find("Setup encountered some serious problems"));
  std::string record = run.Target("desetup.inf");
  EXPECT_EQ(run.Target("regok.dll"), IniValue(record, "RegisteredDLLs", "1"));
  EXPECT_EQ("", IniValue(record, "RegisteredDLLs", "2"));
  // Both libraries were copied and stay recorded as files.
  EXPECT_EQ(run.Target("regfalse.dll"), IniValue(record, "Files", "1"));
  EXPECT_EQ(run.Target("regok.dll"), IniValue(record, "Files", "2"));
  EXPECT_EQ("DllRegisterServer\n", ReadFile(run.Target("regok.dll.calls")));
  std::string log = run.Log();
  EXPECT_EQ(1, Count(log, "Need to Register DLL-- " + run.Target("regok.dll")));
  EXPECT_EQ(2, Count(log, "Load Library GetProcAddress func() FAIL!"));
  EXPECT_EQ(2, Count(log, "Copy Failed"));

  ui::PressButton(run.dialog(), IDCANCEL);
  EXPECT_EQ(0, run.WaitForExit());
}

TEST_F(CopyPhaseTest, ADeclinedOverwriteCopiesNothingAndRegistersNothing) {
  InstallerRun run("declined", "title=KVQ Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: *.dat\r\n",
                   {{"one.dat", "1"}});
  MakeFolders(run.Target());
  WriteFile(run.Target("kept.txt"), "kept");
  run.Start();
  run.Install();
  EXPECT_EQ(0u, run.Answer(IDNO).text.find("Are you sure you want to overwrite"));
  // The dialog answers again once the OK handler has returned: ready, with OK
  // enabled, and nothing done.
  ASSERT_EQ("Install... ", ui::GetControlText(run.dialog(), IDOK));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.dialog(), IDOK)));
  EXPECT_FALSE(PathExists(run.Target("one.dat")));
  EXPECT_FALSE(PathExists(run.Target("desetup.inf")));
  EXPECT_EQ("", UninstallValue("DisplayName"));
  ui::PressButton(run.dialog(), IDCANCEL);
  EXPECT_EQ(0, run.WaitForExit());
}

TEST_F(CopyPhaseTest, CancelAnsweredNoGoesOnWithoutAskingAgain) {
  InstallerRun run("cancel-no", "title=KVQ Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: *.dat\r\n",
                   {{"one.dat", "1"}, {"two.dat", "2"}, {"three.dat", "3"}});
  run.Start();
  run.Install();
  ui::PressButton(run.dialog(), IDCANCEL);  // handled at the first file
  ui::MessageBoxInfo box = run.Answer(IDNO);
  EXPECT_EQ("Are you sure you want to quit Setup?", box.text);
  // Asking again would hold the copy of the next file back: it finishes.
  ASSERT_TRUE(WaitUntil([&] { return run.Finished(); }));
  for (const char* name : {"one.dat", "two.dat", "three.dat"}) EXPECT_TRUE(PathExists(run.Target(name))) << name;
  EXPECT_EQ("Setup has been successfully completed.", run.StatusLine());
  ui::PressButton(run.dialog(), IDCANCEL);
  EXPECT_EQ(0, run.WaitForExit());
}

TEST_F(CopyPhaseTest, CancelAnsweredYesStopsSkipsTheFinishAndStillRegisters) {
  // A title that makes the finishing step write the machine settings file, so that
  // running it would leave a trace.
  std::string machineSettings = CommonAppDataFolder() + "kvqwpsi.ini";
  DeleteFileA(machineSettings.c_str());
  InstallerRun run("cancel-yes", "title=KVQ Glyphwork Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=1: *.dat\r\n",
                   {{"one.dat", "1"}, {"two.dat", "2"}});
  run.Start();
  run.Install();
  ui::PressButton(run.dialog(), IDCANCEL);
  ui::MessageBoxInfo box = run.Answer(IDYES);
  EXPECT_EQ("Are you sure you want to quit Setup?", box.text);
  EXPECT_EQ(0, run.WaitForExit());

  EXPECT_FALSE(PathExists(run.Target("one.dat")));
  EXPECT_FALSE(PathExists(run.Target("two.dat")));
  EXPECT_EQ(0, Count(run.Log(), "Copying"));
  EXPECT_FALSE(PathExists(machineSettings));
  EXPECT_EQ(run.Media("setup.exe"), UninstallValue("UninstallString"));
  EXPECT_EQ(run.Target(), IniValue(run.Target("desetup.inf"), "Directories", "1"));
  DeleteFileA(machineSettings.c_str());
}

// The quit keeps what was copied and still registers the program, but the detection
// value names only a whole install: over an earlier one it keeps that one's version.
TEST_F(CopyPhaseTest, AQuitInstallKeepsTheEarlierVersionForTheDetectionRule) {
  const std::string files = "[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n[app]\r\n1=1: *.dat\r\n";
  InstallerRun whole("version-whole", "title=KVQ Setup\r\nversion=1.0.0\r\n" + files, {{"one.dat", "1"}});
  whole.Start();
  whole.Install();
  ASSERT_TRUE(WaitUntil([&] { return whole.Finished(); }));
  ui::PressButton(whole.dialog(), IDCANCEL);
  EXPECT_EQ(0, whole.WaitForExit());
  ASSERT_EQ("1.0.0", UninstallValue("DisplayVersion"));

  InstallerRun quit("version-quit", "title=KVQ Setup\r\nversion=2.0.0\r\n" + files,
                    {{"one.dat", "1"}, {"two.dat", "2"}});
  quit.Start();
  quit.Install();
  ui::PressButton(quit.dialog(), IDCANCEL);
  EXPECT_EQ("Are you sure you want to quit Setup?", quit.Answer(IDYES).text);
  EXPECT_EQ(0, quit.WaitForExit());
  EXPECT_EQ(quit.Media("setup.exe"), UninstallValue("UninstallString"));
  EXPECT_EQ("1.0.0", UninstallValue("DisplayVersion"));
  EXPECT_NE(std::string::npos, quit.Log().find("The install is not complete: the Uninstall entry's DisplayVersion is "
                                               "not set to 2.0.0"));
}

TEST_F(CopyPhaseTest, CancelWhileAFileQuestionIsOpenStopsTheCopy) {
  // The question of a "?" file has no owner, so the dialog takes Cancel meanwhile.
  InstallerRun run("cancel-asked", "title=KVQ Setup\r\n[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n"
                   "[app]\r\n1=?1: asked.dat\r\n2=1: later.dat\r\n",
                   {{"asked.dat", "1"}, {"later.dat", "2"}});
  run.Start();
  run.Install();
  ui::MessageBoxInfo question;
  ASSERT_TRUE(ui::WaitForMessageBox(run.processId(), kWaitMs, &question));
  EXPECT_EQ(0u, question.text.find("Copy asked.dat ["));
  ui::PressButton(run.dialog(), IDCANCEL);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(run.dialog()); }));
  ui::PressButton(question.window, IDYES);
  EXPECT_EQ(0, run.WaitForExit());

  // Nothing is copied once the dialog has gone, the question's file included; the
  // quit ends the phase as a confirmed quit does.
  EXPECT_FALSE(PathExists(run.Target("asked.dat")));
  EXPECT_FALSE(PathExists(run.Target("later.dat")));
  EXPECT_EQ(0, Count(run.Log(), "Copying"));
  EXPECT_EQ(run.Media("setup.exe"), UninstallValue("UninstallString"));
}

TEST_F(CopyPhaseTest, AMediumAtTheRootOfADriveIsReadThereWhateverTheCurrentFolder) {
  // The installer at the root of R:, started in a folder below it, as a shortcut's
  // working folder or a command prompt starts it. Its names in R: are its own.
  struct RootMedium {
    ~RootMedium() {
      for (const char* file : {"R:\\velox-root.exe", "R:\\velox-root.inf", "R:\\velox-root.dat"}) DeleteFileA(file);
      RemoveTree("R:\\velox-root-docs");
    }
  } cleanUp;
  ScratchFolder scratch("copy-root");
  MakeFolders("R:\\velox-root-docs");
  ASSERT_TRUE(CopyFileA(SETUP_EXE, "R:\\velox-root.exe", FALSE));
  WriteFile("R:\\velox-root.inf",
            "[program]\r\ndebuglog=..\\velox-tests\\copy-root\\install.log\r\n"
            "[directories]\r\napp=KVQ\r\n[disks]\r\n1=DISK1\r\n[app]\r\n1=1: velox-root.dat\r\n");
  WriteFile("R:\\velox-root.dat", "from the root");

  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(ui::StartProcess("R:\\velox-root.exe velox-root.inf", "R:\\velox-root-docs", &process));
  HWND dialog = nullptr;
  bool finished = WaitUntil([&] {
                    dialog = FindMainDialog(process.dwProcessId);
                    return dialog != nullptr && IsWindowVisible(dialog) && IsWindowEnabled(GetDlgItem(dialog, IDOK));
                  }) &&
                  ui::SetEditText(dialog, IDC_TARGET_FOLDER, (scratch / "target").c_str()) && ui::PressButton(dialog, IDOK) &&
                  WaitUntil([&] { return ui::GetControlText(dialog, IDCANCEL) == "Finish"; });
  EXPECT_TRUE(finished);
  EXPECT_EQ("from the root", ReadFile(scratch / "target\\velox-root.dat"));
  EXPECT_EQ("Setup has been successfully completed.", ui::GetControlText(dialog, IDC_STATUS_LINE));
  if (finished) ui::PressButton(dialog, IDCANCEL);
  DWORD code = 0;
  if (!ui::WaitForExit(process.hProcess, kWaitMs, &code)) TerminateProcess(process.hProcess, 255);
  EXPECT_EQ(0u, code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace
