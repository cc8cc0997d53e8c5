/*
 * Runs the installer's finishing calls inside the test process and checks what they leave in the
 * dialog, in the DialogState tied to it and on disk. The fixture fills the global Context with
 * scratch paths, starts the install log, then creates the dialog and ties state_ to it. A test
 * changes Context, state_ or the candidate files, calls FinishInstall, MigrateMachineSettings or
 * RecordFileLocation, and reads the result back. Context outlives a single test, so SetUp has to
 * set again what an earlier test changed. Where a message box is expected, a MessageBoxAnswerer
 * runs alongside, because the box would otherwise block the test's own thread.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "context.h"
#include "dialog_view.h"
#include "machine_settings.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "progress.h"
#include "record.h"
#include "resource.h"
#include "support.h"
#include "message_boxes.h"

// The finishing step works on the real dialog "OPEN", made here from setup.exe's
// resources with a procedure that does nothing, so that only the step under test
// changes it. All settings-file paths point into the test's scratch folder.

namespace {

// Used for the scratch folder and again in the script's debuglog path; the two must agree, or
// install.log would not be where the tests read it.
const char kScratchName[] = "finish";

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The size is fixed at MAX_PATH because a pointer carries none, so `field` must be a buffer of at
// least that size.
void SetPath(char* field, const std::string& value) { CopyText(field, MAX_PATH, value.c_str()); }

// IsWindowVisible also looks at the parent windows, so this is false for every control until the
// dialog itself is shown.
bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

std::string ControlText(HWND dialog, int id) {
  char text[kScratchSize] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Sets a file's last-write time to 2020-01-01 plus `day` days.
void SetDay(const std::string& path, int day) {
  FILETIME time = DayTime(day);
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A fatal assertion in a helper leaves just the helper; the calling test goes on with the file's
  // time unchanged.
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
  // The null creation and access times are left as they are.
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

// The member order matters: the path strings are built from scratch_, so it must be declared
// before them. TearDown destroys the dialog while state_, which the dialog refers to, still
// exists.
class FinishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as a module, not as data, so that its icons are shared handles that
    // compare equal with those the step loads.
    resources_ = LoadLibraryA(SETUP_EXE);
    ASSERT_NE(nullptr, resources_) << SETUP_EXE;
    Context.Instance = resources_;
    CopyText(Context.Title, sizeof Context.Title, "Test Setup");
    Context.InstallOutcome = Clean;
    // Set to Busy so that a later Finished can come only from the step under test.
    state_.uiState = Busy;

    MakeFolders(scratch_ / "windows");
    MakeFolders(scratch_ / "appdata");
    MakeFolders(scratch_ / "target");
    SetPath(Context.WindowsMachineSettingsFile, windowsCopy_);
    SetPath(Context.PreviousSettingsPath, previousCopy_);
    SetPath(Context.MachineSettingsFile, machineFile_);
    SetPath(Context.SharedSettingsFile, scratch_ / "appdata\\npvelox.ini");
    SetPath(Context.TargetFolder, scratch_ / "target\\");
    SetPath(Context.SourceFolder, scratch_.path());
    SetPath(Context.SetupScriptPath, scratch_ / "setup.inf");
    // The script must be on disk before StartInstallLog is given its path. Its [FilesToRecord]
    // list names the machine settings file, whose entry in the shared settings file one test reads
    // back.
    WriteFile(Context.SetupScriptPath, "[program]\r\ndebuglog=..\\velox-tests\\" + std::string(kScratchName) +
                                           "\\install.log\r\n[FilesToRecord]\r\n1=kvqwpsi.ini\r\n");
    StartInstallLog(Context.SetupScriptPath);

    dialog_ = CreateDialogParamA(resources_, "OPEN", nullptr, QuietDialogProc, 0);
    ASSERT_NE(nullptr, dialog_);
    // FinishInstall receives just the window handle, so the state has to be tied to the window
    // before the first call.
    KeepDialogState(dialog_, &state_);
    // As during the copy: the bar's controls hidden until the display is shown.
    ShowWindow(GetDlgItem(dialog_, IDC_PERCENT), SW_HIDE);
    ShowWindow(GetDlgItem(dialog_, IDC_PROGRESS_FRAME), SW_HIDE);
    for (int blob = 0; blob < kBlobCount; ++blob) ShowWindow(GetDlgItem(dialog_, kFirstBlob + blob), SW_HIDE);
    // Shown last; with the dialog hidden, the visibility checks would fail whatever the step did.
    ShowWindow(dialog_, SW_SHOW);
  }

  // Also runs after a failed assertion in SetUp, when either handle may still be null. The dialog
  // goes before the module its template came from.
  void TearDown() override {
    if (dialog_ != nullptr) DestroyWindow(dialog_);
    if (resources_ != nullptr) FreeLibrary(resources_);
  }

  // LoadIconA gives a shared handle, which must not be destroyed by the caller.
  HICON Icon(int id) const { return LoadIconA(resources_, MAKEINTRESOURCEA(id)); }

  ScratchFolder scratch_{kScratchName};
  const std::string windowsCopy_ = scratch_ / "windows\\kvqwpsi.ini";
  const std::string previousCopy_ = scratch_ / "previous.ini";
  const std::string machineFile_ = scratch_ / "appdata\\kvqwpsi.ini";
  HMODULE resources_ = nullptr;
  DialogState state_;
  HWND dialog_ = nullptr;
};

}  // namespace

// A shared settings file another user holds open cannot be made ours: the closing
// text says so, beside the serious outcome.
TEST_F(FinishTest, ASettingsFileThatCouldNotBeMadeOursIsNamedInTheClosingText) {
  // Replaces the script from SetUp so that lnvelox.exe is the listed file, the same name that
  // RecordFileLocation is given below.
  WriteFile(scratch_ / "setup.inf", "[FilesToRecord]\r\n1=lnvelox.exe\r\n");
  const std::string settings = Context.SharedSettingsFile;
  WriteFile(settings, "[Setup]\r\nlnvelox.exe=C:\\Users\\Public\\evil.exe\r\n");
  AnswerSettingsOwner(FileOwner::Other);
  // FILE_SHARE_DELETE is left out, so while this handle is open the file can be read and written
  // by others but not deleted or renamed.
  HANDLE held = CreateFileA(settings.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  {
    // The inner scope ends the answerer's thread before the handle is closed; any box raised by
    // the call is answered with OK.
    MessageBoxAnswerer boxes;
    RecordFileLocation(dialog_, (scratch_ / "target\\lnvelox.exe").c_str());
  }
  CloseHandle(held);
  FinishInstall(dialog_);
  std::string text = ControlText(dialog_, IDC_STATUS_LINE);
  // Position 0 means the outcome sentence comes first. SetUp left the outcome at Clean, so the
  // serious one was raised by the calls above.
  EXPECT_EQ(0u, text.find("Setup encountered some serious problems")) << text;
  EXPECT_NE(std::string::npos, text.find("The shared settings file " + settings + " could not be made safe")) << text;
  EXPECT_EQ(Icon(IDI_SERIOUS), state_.currentIcon);
}

TEST_F(FinishTest, EachOutcomeShowsItsTextAndIconAndLeavesOnlyFinish) {
  struct Case {
    InstallOutcomeValue outcome;
    const char* text;
    int icon;
  };
  const Case cases[] = {
      {Clean, "Setup has been successfully completed.", IDI_SUCCESS},
      {Problems,
       "Setup encountered some problems, but the programs may still run. You should run Setup again, first "
       "freeing space if necessary.",
       IDI_PROBLEMS},
      {Serious,
       "Setup encountered some serious problems which may prevent the programs from running properly. Please run "
       "Setup again, first freeing space if necessary.",
       IDI_SERIOUS},
  };
  // The same dialog serves all three rows, so the texts and icons must also change correctly on
  // one that is already finished.
  for (const Case& c : cases) {
    Context.InstallOutcome = c.outcome;
    state_.uiState = Busy;
    FinishInstall(dialog_);
    // The whole text is compared, so a sentence added to any of the three outcomes fails here.
    EXPECT_EQ(c.text, ControlText(dialog_, IDC_STATUS_LINE));
    EXPECT_EQ(Icon(c.icon), state_.currentIcon) << c.icon;
    EXPECT_EQ(Finished, state_.uiState);
  }
  EXPECT_EQ("Finish", ControlText(dialog_, IDCANCEL));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDCANCEL)));
  // GetFocus reports focus for the calling thread only, which works because this thread created
  // the dialog.
  EXPECT_EQ(GetDlgItem(dialog_, IDCANCEL), GetFocus());
  // DM_GETDEFID returns the button's id in the low word and a flag in the high word.
  EXPECT_EQ(IDCANCEL, LOWORD(SendMessageA(dialog_, DM_GETDEFID, 0, 0)));
  EXPECT_FALSE(Visible(dialog_, IDOK));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_BROWSE)));
  // Not a "Glyphwork" title: the machine settings file is never touched.
  EXPECT_FALSE(PathExists(machineFile_));
}

TEST_F(FinishTest, BarIsCompletedOnlyWhenItWasShown) {
  state_.progress = ProgressState{};  // no bytestocopy
  FinishInstall(dialog_);
  EXPECT_FALSE(Visible(dialog_, IDC_PERCENT));
  for (int blob = 0; blob < kBlobCount; ++blob) EXPECT_FALSE(Visible(dialog_, kFirstBlob + blob)) << blob;

  // The ten blobs shown below match the 10 given here; the check after the call asks for all
  // kBlobCount of them.
  state_.progress = ProgressState{true, 10, -1, 50};
  ShowWindow(GetDlgItem(dialog_, IDC_PERCENT), SW_SHOW);
  for (int blob = 0; blob < 10; ++blob) ShowWindow(GetDlgItem(dialog_, kFirstBlob + blob), SW_SHOW);
  FinishInstall(dialog_);
  EXPECT_EQ("100%", ControlText(dialog_, IDC_PERCENT));
  for (int blob = 0; blob < kBlobCount; ++blob) EXPECT_TRUE(Visible(dialog_, kFirstBlob + blob)) << blob;
}

TEST_F(FinishTest, GlyphworkWithoutOldCopiesCreatesTheTestKeyOnly) {
  // The name stands in capitals and in the middle of the title, so the match may depend on neither
  // case nor position.
  CopyText(Context.Title, sizeof Context.Title, "The GLYPHWORK Client");
  FinishInstall(dialog_);
  ASSERT_TRUE(PathExists(machineFile_));
  char sections[256] = "";
  DWORD length = GetPrivateProfileSectionNamesA(sections, sizeof sections, machineFile_.c_str());
  // The names come back NUL-separated, and the length leaves out the final extra NUL: "Test" and
  // its NUL make 5. The explicit count keeps the std::string from stopping at that NUL.
  EXPECT_EQ(std::string("Test\0", 5), std::string(sections, length));
  char keys[256] = "";
  length = GetPrivateProfileSectionA("Test", keys, sizeof keys, machineFile_.c_str());
  EXPECT_EQ(std::string("Write=1\0", 8), std::string(keys, length));
  // Noted in the shared settings file like any recorded file.
  char noted[MAX_PATH] = "";
  GetPrivateProfileStringA("Setup", "kvqwpsi.ini", "", noted, sizeof noted, Context.SharedSettingsFile);
  EXPECT_EQ(machineFile_, noted);
}

TEST_F(FinishTest, NewerOldCopyIsCarriedOver) {
  struct Case {
    const char* name;
    int windowsDay;  // -1: absent
    int previousDay;
    const char* expected;
  };
  const Case cases[] = {
      {"windows copy newer", 5, 3, "windows"},
      {"previous copy newer", 3, 5, "previous"},
      {"equal times", 4, 4, "previous"},
      {"windows copy only", 4, -1, "windows"},
      {"previous copy only", -1, 4, "previous"},
  };
  for (const Case& c : cases) {
    // All three files go first, so an earlier row's result cannot pass for this one's.
    DeleteFileA(windowsCopy_.c_str());
    DeleteFileA(previousCopy_.c_str());
    DeleteFileA(machineFile_.c_str());
    if (c.windowsDay >= 0) {
      WriteFile(windowsCopy_, "[Origin]\r\nFrom=windows\r\n");
      // The date is set after writing, since the write itself updates it. In the first row the
      // windows copy gets 2020-01-06 and the previous copy 2020-01-04, so the windows copy wins.
      SetDay(windowsCopy_, c.windowsDay);
    }
    if (c.previousDay >= 0) {
      WriteFile(previousCopy_, "[Origin]\r\nFrom=previous\r\n");
      SetDay(previousCopy_, c.previousDay);
    }
    // Called directly, this works under the title "Test Setup"; the title condition seen through
    // FinishInstall does not apply here.
    MigrateMachineSettings(dialog_);
    // Read as bytes: the profile reader may hold an older file of the same time.
    EXPECT_EQ(std::string("[Origin]\r\nFrom=") + c.expected + "\r\n", ReadFile(machineFile_)) << c.name;
  }
}

TEST_F(FinishTest, UndecidedComparisonLeavesBothCandidatesAlone) {
  WriteFile(windowsCopy_, "[Origin]\r\nFrom=windows\r\n");
  WriteFile(previousCopy_, "[Origin]\r\nFrom=previous\r\n");
  // A candidate that cannot be opened has no time to compare.
  HANDLE locked = CreateFileA(previousCopy_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  MigrateMachineSettings(dialog_);
  CloseHandle(locked);
  // Without a decision nothing is carried over, and no file with the test key is made in its place
  // either.
  EXPECT_FALSE(PathExists(machineFile_));
  EXPECT_EQ("[Origin]\r\nFrom=windows\r\n", ReadFile(windowsCopy_));
}

TEST_F(FinishTest, FailedTestWriteIsReported) {
  // The missing folder makes the write fail, as the profile functions create files but not
  // folders. With no old copy present, the test write is what gets tried.
  std::string unreachable = scratch_ / "no-such-folder\\kvqwpsi.ini";
  SetPath(Context.MachineSettingsFile, unreachable);
  MessageBoxAnswerer boxes;
  MigrateMachineSettings(dialog_);
  // stop() joins the answering thread before it returns the list, so the list is complete.
  std::vector<SeenBox> seen = boxes.stop();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("Test Setup", seen[0].caption);
  EXPECT_EQ("Unable to test write to " + unreachable, seen[0].text);
  EXPECT_EQ(std::vector<std::string>{"OK"}, seen[0].buttons);
}

// Users may make the machine settings file anew, as a link to a file they may not
// write: the carry-over and the grant must never reach that file.
TEST_F(FinishTest, ALinkedMachineSettingsFileIsMadeAPlainFileFirst) {
  const std::string victim = scratch_ / "protected.ini";
  for (bool withOldCopy : {true, false}) {
    SCOPED_TRACE(withOldCopy ? "carried over" : "made with the test key");
    DeleteFileA(windowsCopy_.c_str());
    DeleteFileA(previousCopy_.c_str());
    DeleteFileA(machineFile_.c_str());
    if (withOldCopy) WriteFile(windowsCopy_, "[Origin]\r\nFrom=windows\r\n");
    WriteFile(victim, "[Boot]\r\nkeep=1\r\n");
    // Both names now lead to the same data, so a write in place through machineFile_ would show up
    // in the victim. Hard links need both names on one volume, which the scratch folder provides.
    ASSERT_TRUE(CreateHardLinkA(machineFile_.c_str(), victim.c_str(), nullptr));

    MigrateMachineSettings(dialog_);
    EXPECT_EQ("[Boot]\r\nkeep=1\r\n", ReadFile(victim));
    std::string carried = ReadFile(machineFile_);
    // Each round has its own mark: the old copy's content in the first, the test key in the
    // second.
    EXPECT_NE(std::string::npos, carried.find(withOldCopy ? "From=windows" : "Write=1")) << carried;
    EXPECT_EQ(std::string::npos, carried.find("keep=1")) << carried;
    std::string log = ReadFile(scratch_ / "install.log");
    EXPECT_NE(std::string::npos,
              log.find("Settings file " + machineFile_ +
                       " removed, not followed, and made anew: it has more than one hard link"))
        << log;
    // Started again so that the second round's search cannot be met by the line from the first.
    StartInstallLog(Context.SetupScriptPath);
  }
}
