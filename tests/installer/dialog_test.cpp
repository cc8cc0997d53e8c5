/*
 * Plays a user against the installer's main dialog and checks what the dialog shows, does and
 * leaves on disk. One group of tests starts setup.exe as a process from a scratch folder, finds
 * its windows and posts button commands to it. The other loads setup.exe as a resource file and
 * runs the dialog code inside the test process, so that dialog state and fonts can be read
 * directly. There a message box blocks the thread that opened it, so a second thread reads and
 * answers it. The in-process tests share the global Context, and those that load texts first point
 * it at the loaded module.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "dialog.h"
#include "dialog_runner.h"
#include "progress.h"
#include "resource.h"
#include "startup.h"
#include "dialog_status.h"
#include "texts.h"
#include "support.h"
#include "screenshot.h"
#include "ui_driver.h"
#include "wait.h"

namespace {

// An upper limit for waiting on the installer's windows and its exit, not a fixed delay.
constexpr DWORD kWaitMs = 20000;
constexpr int kEdit = IDC_TARGET_FOLDER;
constexpr int kBrowse = IDC_BROWSE;
constexpr int kStatusLine = IDC_STATUS_LINE;
constexpr int kSkipFile = IDC_SKIP_FILE;

// Script() writes this as the title, so the main dialog and its message boxes must carry it.
const char kTitle[] = "Velox Test Setup";
const char kSuggestion[] = "Setup suggests you use this directory, but you may change the location if you wish.";
// The folder's path follows directly after this text, with no separator, so tests append it as it
// is.
const char kCannotCreate[] =
    "Can't create directory\n\nDisk may be write-protected or full,or you typed a filename.";

// The installer on a scratch medium with its script, started and played by a user.
class DialogTest : public ::testing::Test {
 protected:
  // The handle is still null when a test stopped before its program started; then there is nothing
  // to wait for.
  void TearDown() override {
    if (process.hProcess != nullptr) WaitForExit(process, 0);
  }

  // A null script leaves the medium without a setup.inf, which is how the missing-script case is
  // set up. The assertion leaves only this helper when it fails, not the test that called it.
  void Start(const std::string* script) {
    // FALSE allows overwriting: a test that starts the program several times finds the copy of the
    // previous round here.
    ASSERT_TRUE(CopyFileA(SETUP_EXE, (media / "setup.exe").c_str(), FALSE));
    if (script != nullptr) WriteFile(media / "setup.inf", *script);
    process = StartProgram(media / "setup.exe", "");
  }
  void Start(const std::string& script) { Start(&script); }

  // The main dialog is recognised by its target folder edit, not by its title, and the result is
  // null when none appears in time.
  HWND Dialog() { return ui::WaitForDialogWithControl(process.dwProcessId, kEdit, kWaitMs); }

  // A function that returns a value cannot use ASSERT, so a timeout is recorded as a failure and
  // the box comes back as it was initialised; the caller's comparisons then fail too.
  ui::MessageBoxInfo Message() {
    ui::MessageBoxInfo box;
    EXPECT_TRUE(ui::WaitForMessageBox(process.dwProcessId, kWaitMs, &box));
    return box;
  }

  // Answers a message box and waits until it has gone.
  void Answer(const ui::MessageBoxInfo& box, int button) {
    ASSERT_TRUE(ui::PressButton(box.window, button));
    EXPECT_TRUE(ui::WaitUntilGone(box.window, kPatienceMs));
  }

  // Presses a button without waiting for its handler, which may run a modal loop.
  void Press(HWND dialog, int id) {
    // The message has the form a real click sends to the parent window. Because no click is
    // simulated, it also works for a button that is hidden, such as the skip button before the
    // installation.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  }

  // The target and its folders are ready once the status line has moved past
  // the suggestion and the folders being made; the copy may follow.
  bool TargetPrepared(HWND dialog) {
    // rfind with position 0 matches at the start of the text only. "Creating directories under
    // C:\T\" gives 0 and keeps waiting; a text that begins otherwise gives npos and ends the wait,
    // unless it is the suggestion.
    return WaitUntil([&] {
      std::string status = ui::GetControlText(dialog, kStatusLine);
      return status != kSuggestion && status.rfind("Creating directories under ", 0) != 0;
    });
  }

  int ExitCode() { return WaitForExit(process, kWaitMs); }

  // The [directories] section comes last, so the caller's lines fall into it, and a caller needs
  // to give nothing but "key=folder" lines.
  static std::string Script(const std::string& directories) {
    return "[program]\r\ntitle=" + std::string(kTitle) + "\r\nmain=Velox Test\r\n[directories]\r\n" + directories;
  }

  // A missing key gives the empty default, which lets a test prove that no further folder was
  // recorded. The record must be a full path, since the profile functions look for a bare file
  // name in the Windows folder.
  static std::string RecordValue(const std::string& record, const char* key) {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("Directories", key, "", value, sizeof value, record.c_str());
    return value;
  }

  ScratchFolder media{"dialog"};
  PROCESS_INFORMATION process{};
};

// Checks the dialog before anything is installed: its texts, which controls are visible, and how
// the edit decides which button is the default.
TEST_F(DialogTest, OpensWithTheProposedFolderAndFollowsTheEdit) {
  Start(Script("app=KVQ\\BRISK\r\nbin=KVQ\\BRISK\\bin\r\n"));
  HWND dialog = Dialog();
  ASSERT_NE(nullptr, dialog);

  EXPECT_EQ(kTitle, ui::GetText(dialog));
  // The script's folder has no drive, so the proposal takes that of the Windows folder: "C:" from
  // "C:\windows" gives "C:\KVQ\BRISK\", with a closing backslash.
  EXPECT_EQ(WindowsFolder().substr(0, 2) + "\\KVQ\\BRISK\\", ui::GetControlText(dialog, kEdit));
  EXPECT_EQ(kSuggestion, ui::GetControlText(dialog, kStatusLine));
  EXPECT_EQ("Install... ", ui::GetControlText(dialog, IDOK));
  EXPECT_EQ("Cancel", ui::GetControlText(dialog, IDCANCEL));
  EXPECT_EQ("...", ui::GetControlText(dialog, kBrowse));
  for (int id : {IDOK, IDCANCEL, kBrowse, kEdit, kStatusLine}) {
    EXPECT_EQ(ui::Visibility::Shown, ui::ControlVisibility(dialog, id)) << id;
  }
  // The first and the last blob stand for the whole row; the last has the number of the first plus
  // kBlobCount - 1.
  for (int id : {kSkipFile, IDC_PERCENT, IDC_PROGRESS_FRAME, IDC_FIRST_BLOB, IDC_FIRST_BLOB + kBlobCount - 1}) {
    EXPECT_EQ(ui::Visibility::Hidden, ui::ControlVisibility(dialog, id)) << id;
  }
  EXPECT_TRUE(ui::IsControlEnabled(dialog, IDOK));
  EXPECT_EQ(IDOK, ui::GetDefaultButton(dialog));

  EXPECT_TRUE(SaveWindowShot(dialog, TEST_BINARY_DIR "/dialog-open.bmp"));

  // With no folder there is nothing to install into, so OK is disabled and the default moves to
  // Cancel. A single character is enough to bring both back; the text is not judged as a path
  // until OK is pressed.
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, ""));
  EXPECT_FALSE(ui::IsControlEnabled(dialog, IDOK));
  EXPECT_EQ(IDCANCEL, ui::GetDefaultButton(dialog));
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, "D"));
  EXPECT_TRUE(ui::IsControlEnabled(dialog, IDOK));
  EXPECT_EQ(IDOK, ui::GetDefaultButton(dialog));

  // Before the installation Cancel ends the program without a question.
  Press(dialog, IDCANCEL);
  EXPECT_EQ(0, ExitCode());  // a question would hold the program open
  // Showing a proposal must not create it.
  EXPECT_FALSE(PathExists(WindowsFolder().substr(0, 2) + "\\KVQ"));
}

TEST_F(DialogTest, AFolderWithFilesIsOverwrittenOnlyAfterYes) {
  std::string target = media / "target";
  MakeFolders(target);
  WriteFile(target + "\\old.txt", "old");
  // The third line has an asterisk and spaces before its folder; neither may end up in the path,
  // which is expected as data\sub below the target.
  Start(Script("app=Velox\r\nbin=bin\r\ndata= * data\\sub\r\n"));
  HWND dialog = Dialog();
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, target.c_str()));

  Press(dialog, IDOK);
  ui::MessageBoxInfo box = Message();
  EXPECT_EQ("Are you sure you want to overwrite\nthe contents of '" + target + "'?", box.text);
  EXPECT_EQ(kTitle, box.caption);
  Answer(box, IDNO);
  // No puts the dialog back as it was: OK can be pressed again, the suggestion still stands and no
  // folder has been made.
  EXPECT_TRUE(ui::IsControlEnabled(dialog, IDOK));
  EXPECT_EQ(kSuggestion, ui::GetControlText(dialog, kStatusLine));
  EXPECT_FALSE(PathExists(target + "\\bin"));

  // The earlier No is not remembered as an answer, so the same folder brings the question again.
  Press(dialog, IDOK);
  Answer(Message(), IDYES);
  EXPECT_TRUE(TargetPrepared(dialog)) << ui::GetControlText(dialog, kStatusLine);
  EXPECT_FALSE(ui::IsControlEnabled(dialog, IDOK));
  EXPECT_TRUE(PathExists(target + "\\bin"));
  EXPECT_TRUE(PathExists(target + "\\data\\sub"));
  // The record numbers the folders from 1 in the script's order. The typed target takes the place
  // of app=Velox and keeps its closing backslash, the two others follow without one, and the empty
  // fourth value shows that the list ends there.
  std::string record = target + "\\desetup.inf";
  EXPECT_EQ(target + "\\", RecordValue(record, "1"));
  EXPECT_EQ(target + "\\bin", RecordValue(record, "2"));
  EXPECT_EQ(target + "\\data\\sub", RecordValue(record, "3"));
  EXPECT_EQ("", RecordValue(record, "4"));

  Press(dialog, IDCANCEL);
  EXPECT_EQ(0, ExitCode());
}

TEST_F(DialogTest, AnEmptyFolderIsUsedWithoutAQuestion) {
  std::string target = media / "empty";
  MakeFolders(target);
  Start(Script("app=Velox\r\nbin=bin\r\n"));
  HWND dialog = Dialog();
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, target.c_str()));
  Press(dialog, IDOK);
  // A question comes before the folders are made and holds them back.
  EXPECT_TRUE(TargetPrepared(dialog)) << ui::GetControlText(dialog, kStatusLine);
  EXPECT_TRUE(PathExists(target + "\\bin"));
  Press(dialog, IDCANCEL);
  EXPECT_EQ(0, ExitCode());
}

TEST_F(DialogTest, FoldersThatCannotBeMadeAreReported) {
  // A file cannot have folders below it, so making blocker\sub fails whatever rights the user has.
  WriteFile(media / "blocker", "a file where a folder should go");
  MakeFolders(media / "good");
  WriteFile(media / "good\\bin", "a file where the script's folder should go");
  Start(Script("app=Velox\r\nbin=bin\r\n"));
  HWND dialog = Dialog();
  ASSERT_NE(nullptr, dialog);

  std::string blocked = media / "blocker\\sub";
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, blocked.c_str()));
  Press(dialog, IDOK);
  ui::MessageBoxInfo box = Message();
  EXPECT_EQ(kCannotCreate + blocked + "\\", box.text);
  EXPECT_EQ(kTitle, box.caption);
  Answer(box, IDOK);
  // After this failure OK stays disabled until the text of the edit changes, which the next
  // SetEditText does.
  EXPECT_FALSE(ui::IsControlEnabled(dialog, IDOK));
  EXPECT_EQ(IDCANCEL, ui::GetDefaultButton(dialog));

  // A script directory that cannot be made stops the preparation too.
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, (media / "good").c_str()));
  EXPECT_TRUE(ui::IsControlEnabled(dialog, IDOK));
  Press(dialog, IDOK);
  Answer(Message(), IDYES);  // the folder is not empty
  box = Message();
  // The / operator binds tighter than +, so the path is put together first and then appended to
  // the message.
  EXPECT_EQ(kCannotCreate + media / "good\\bin", box.text);
  Answer(box, IDOK);
  // The status line still names the step that failed, because the preparation stopped there and
  // did not go on to the copy.
  EXPECT_EQ("Creating directories under " + media / "good\\", ui::GetControlText(dialog, kStatusLine));

  Press(dialog, IDCANCEL);
  EXPECT_EQ(0, ExitCode());
}

// A drive root or a folder of the system, however spelt, is told and not used; the
// dialog stays open for another folder.
TEST_F(DialogTest, ASystemFolderIsRefusedAndAnotherMayBeChosen) {
  const std::string kNotAllowed =
      "Setup cannot install into this folder, because it is a drive, a folder of the system or not on this "
      "computer. Please choose another folder:\n\n";
  Start(Script("app=Velox\r\n"));
  HWND dialog = Dialog();
  ASSERT_NE(nullptr, dialog);
  for (const char* refused : {"C:\\", "C:\\Program Files\\..\\users", "C:\\ProgramData\\."}) {
    ASSERT_TRUE(ui::SetEditText(dialog, kEdit, refused));
    Press(dialog, IDOK);
    ui::MessageBoxInfo box = Message();
    EXPECT_EQ(kNotAllowed + refused, box.text);
    EXPECT_EQ(kTitle, box.caption);
    Answer(box, IDOK);
    // Unlike a folder that could not be made, a refused one leaves OK enabled.
    EXPECT_TRUE(ui::IsControlEnabled(dialog, IDOK)) << refused;
    EXPECT_TRUE(ui::IsControlEnabled(dialog, kEdit)) << refused;
  }
  // These are the folders the three spellings resolve to; a record in one of them would mean that
  // the refusal came too late.
  for (const char* folder : {"C:\\", "C:\\users\\", "C:\\ProgramData\\"}) {
    EXPECT_FALSE(PathExists(std::string(folder) + "desetup.inf")) << folder;
  }

  const std::string target = media / "chosen";
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, target.c_str()));
  Press(dialog, IDOK);
  EXPECT_TRUE(TargetPrepared(dialog)) << ui::GetControlText(dialog, kStatusLine);
  EXPECT_TRUE(WaitUntil([&] { return PathExists(target + "\\desetup.inf"); }));
  Press(dialog, IDCANCEL);
  EXPECT_EQ(0, ExitCode());
}

TEST_F(DialogTest, ScriptProblemsAreShownAndEndTheProgram) {
  std::string tooManyFiles = "[directories]\r\napp=A\r\n[disks]\r\n1=DISK1\r\n[app]\r\n";
  // The first round adds "1=1: file1.txt" and the last "201=1: file201.txt", so the lines are well
  // formed and their number alone is what is wrong.
  for (int n = 1; n <= 201; ++n) tooManyFiles += std::to_string(n) + "=1: file" + std::to_string(n) + ".txt\r\n";
  const struct {
    const char* what;
    bool withScript;
    std::string script;
    std::string text;
  } cases[] = {
      {"no script", false, "", "The installation file 'setup.inf' is missing."},
      {"no [directories]", true, "[program]\r\nmain=x\r\n", "Invalid 'setup.inf' [section]: [directories]"},
      {"malformed line", true, "[directories]\r\napp=A\r\n[disks]\r\n1=DISK1\r\n[app]\r\n1=1 no colon\r\n",
       "Invalid 'setup.inf' [section]: app"},
      {"201 file lines", true, tooManyFiles, "There are too many files to be copied from the installation disks."},
  };
  for (const auto& c : cases) {
    // The rounds share one medium, so a script left by the previous round must go before a round
    // that wants none.
    DeleteFileA((media / "setup.inf").c_str());
    Start(c.withScript ? &c.script : nullptr);
    ui::MessageBoxInfo box = Message();
    EXPECT_EQ(c.text, box.text) << c.what;
    // None of these scripts gives a title, so the default caption appears.
    EXPECT_EQ("Setup", box.caption) << c.what;
    // The message box is already open, so one look without waiting is enough to show that the main
    // dialog was not opened beside it.
    EXPECT_EQ(nullptr, ui::WaitForDialogWithControl(process.dwProcessId, kEdit, 0)) << c.what;
    Answer(box, IDOK);
    EXPECT_EQ(0, ExitCode()) << c.what;
  }
}

TEST_F(DialogTest, SkipFileBeforeTheInstallStartsTheDialogAfresh) {
  Start(Script("app=KVQ\\BRISK\r\n"));
  HWND first = Dialog();
  ASSERT_NE(nullptr, first);
  std::string proposal = ui::GetControlText(first, kEdit);
  // The text differs from the proposal, so finding the proposal again shows that the second dialog
  // was filled afresh and did not take over what was typed.
  ASSERT_TRUE(ui::SetEditText(first, kEdit, "C:\\elsewhere"));
  Press(first, kSkipFile);
  // The first dialog must be gone before the next search, which could otherwise find it again and
  // take it for the second.
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(first); }));
  HWND second = Dialog();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(proposal, ui::GetControlText(second, kEdit));
  Press(second, IDCANCEL);
  EXPECT_EQ(0, ExitCode());
}

// The folder browser of a running installer: a visible dialog other than the main one.
HWND WaitForBrowser(DWORD processId, HWND mainDialog) {
  // Stays null when the wait runs out, so the result of WaitUntil is not needed. Message boxes
  // have the same window class as the browser, so none may be open in the process when this is
  // called.
  HWND found = nullptr;
  WaitUntil([&] {
    // Walks the top-level windows from the front to the back. The main dialog has the same class
    // and process as the browser, so it has to be left out by its handle.
    for (HWND window = GetTopWindow(nullptr); window != nullptr; window = GetWindow(window, GW_HWNDNEXT)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == processId && window != mainDialog && IsWindowVisible(window) &&
          ui::GetClass(window) == "#32770") {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

// EnumChildWindows calls this for the child windows in turn; `found` is the address of the
// caller's handle. FALSE stops the search at the first tree, and without a tree the handle keeps
// its null.
BOOL CALLBACK FindTreeIn(HWND window, LPARAM found) {
  if (ui::GetClass(window) != "SysTreeView32") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The name of the item selected in the folder browser's tree, or nothing while no
// item is selected. The tree's messages carry pointers, so the item is read through
// memory lent in the browser's process.
std::string SelectedFolderName(HANDLE process, HWND browser) {
  HWND tree = nullptr;
  EnumChildWindows(browser, FindTreeIn, reinterpret_cast<LPARAM>(&tree));
  if (tree == nullptr) return "";
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return "";
  struct ItemText {
    TVITEMA item;
    char text[MAX_PATH];
  };
  auto* lent = static_cast<ItemText*>(VirtualAllocEx(process, nullptr, sizeof(ItemText), MEM_COMMIT, PAGE_READWRITE));
  if (lent == nullptr) return "";
  ItemText local = {};
  local.item.mask = TVIF_TEXT;
  local.item.hItem = item;
  // This is an address in the other process. It is only computed from `lent` here and must not be
  // read through directly.
  local.item.pszText = lent->text;
  local.item.cchTextMax = MAX_PATH;
  std::string name;
  // The order matters: the request is written over, the tree fills in the text next to it, and the
  // whole structure is read back. If one step fails the rest is skipped and the name stays empty,
  // which callers treat as nothing selected yet. Both processes must lay out ItemText alike.
  if (WriteProcessMemory(process, lent, &local, sizeof local, nullptr) &&
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(lent)) &&
      ReadProcessMemory(process, lent, &local, sizeof local, nullptr)) {
    local.text[MAX_PATH - 1] = '\0';
    name = local.text;
  }
  // MEM_RELEASE needs a size of 0 and gives back the whole block.
  VirtualFreeEx(process, lent, 0, MEM_RELEASE);
  return name;
}

TEST_F(DialogTest, TheBrowseButtonPutsTheChosenFolderIntoTheEdit) {
  std::string picked = media / "picked";
  MakeFolders(picked);
  Start(Script("app=KVQ\\BRISK\r\n"));
  HWND dialog = Dialog();
  ASSERT_NE(nullptr, dialog);

  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, picked.c_str()));
  // It opens at the folder typed. Wine's folder browser now and then stays at the
  // desktop when a long-lived Wine server has shown it before, whatever it was
  // asked to select; a second opening then lands where asked. So the browser gets
  // three chances, and an installer that never asks for the folder still fails.
  HWND browser = nullptr;
  std::string selected;
  for (int attempt = 0; attempt < 3 && selected != "picked"; ++attempt) {
    // The previous browser must be closed and gone first, or WaitForBrowser would find it instead
    // of the new one.
    if (browser != nullptr) {
      ui::PressButton(browser, IDCANCEL);
      ASSERT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
    }
    Press(dialog, kBrowse);
    browser = WaitForBrowser(process.dwProcessId, dialog);
    ASSERT_NE(nullptr, browser);
    // The result is left unused on purpose: `selected` keeps the last name seen, and the loop's
    // condition decides whether another attempt follows.
    WaitUntil([&] { return (selected = SelectedFolderName(process.hProcess, browser)) == "picked"; }, 15000);
  }
  EXPECT_EQ("picked", selected);
  ui::PressButton(browser, IDOK);
  // The typed text had no closing backslash, so its appearance proves that the browser's answer
  // was written into the edit.
  EXPECT_TRUE(WaitUntil([&] { return ui::GetControlText(dialog, kEdit) == picked + "\\"; }))
      << ui::GetControlText(dialog, kEdit);

  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, "not a folder"));
  Press(dialog, kBrowse);
  browser = WaitForBrowser(process.dwProcessId, dialog);
  ASSERT_NE(nullptr, browser);
  // Text that is no folder leaves the browser at a selection of its own.
  EXPECT_TRUE(WaitUntil([&] { return !SelectedFolderName(process.hProcess, browser).empty(); }));
  EXPECT_NE("picked", SelectedFolderName(process.hProcess, browser));
  ui::PressButton(browser, IDCANCEL);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
  // Cancelling the browser leaves the edit untouched, even when its text is no folder.
  EXPECT_EQ("not a folder", ui::GetControlText(dialog, kEdit));

  Press(dialog, IDCANCEL);
  EXPECT_EQ(0, ExitCode());
}

// What a message box of this process showed while `action` ran; another thread
// reads it and answers with `answer`, after `beforeAnswer` when given.
struct ShownMessage {
  std::string text;
  std::string caption;
  std::vector<int> buttons;
};
// The action blocks in the message box's own loop, so the answer has to come from another thread.
// `shown` is read after the join, when that thread has finished with it. When no box appears the
// texts stay empty, but the call still lasts until the thread's 10 seconds are over.
ShownMessage RunAnswering(const std::function<void()>& action, int answer,
                          const std::function<void()>& beforeAnswer = nullptr) {
  ShownMessage shown;
  std::thread user([&] {
    ui::MessageBoxInfo box;
    if (!ui::WaitForMessageBox(GetCurrentProcessId(), 10000, &box)) return;
    shown.text = box.text;
    shown.caption = box.caption;
    // The buttons are listed before the answer, because the box and its controls are gone after
    // it.
    for (const ui::ButtonInfo& button : ui::ListButtons(box.window)) shown.buttons.push_back(button.id);
    // Runs on the answering thread while the action is still held in the box, which lets a test
    // change state in the middle of a question.
    if (beforeAnswer) beforeAnswer();
    ui::PressButton(box.window, answer);
  });
  action();
  user.join();
  return shown;
}

// The installer's own dialog template and texts, used in this process.
class InProcessDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As a data file the module offers its resources without running its code; the dialog
    // procedures used here are those linked into the test.
    resources = LoadLibraryExA(SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, resources);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no module to free.
    if (resources != nullptr) FreeLibrary(resources);
  }

  HMODULE resources = nullptr;
};

// What one run of ProbeDialog found out. It is a global because the replaced window procedure gets
// no pointer of its own, and a test resets it before each run so that no result of an earlier one
// remains.
struct FontProbe {
  HFONT editFont;
  bool hookInstalled;
  int richEditFontsSet;
  WNDPROC richEditProcedure;
};
FontProbe probe;

INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Whether a font hook serves this thread: a dialog made here without RunDialog gets
// the GUI font only from one.
bool FontHookServesThisThread(HMODULE resources) {
  // Needs a template whose own font is not the GUI font, otherwise it would answer yes without a
  // hook. A dialog that cannot be created counts as no.
  HWND dialog = CreateDialogParamA(resources, "OPEN", nullptr, PlainDialog, 0);
  if (dialog == nullptr) return false;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(dialog, kEdit, WM_GETFONT, 0, 0));
  DestroyWindow(dialog);
  return font == GetStockObject(DEFAULT_GUI_FONT);
}

// Stands in front of the rich edit's own procedure, counts font changes and passes the message on,
// so the control behaves as before. Changes made before it was put in place are not counted.
LRESULT CALLBACK CountFontChanges(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFONT) ++probe.richEditFontsSet;
  return CallWindowProcA(probe.richEditProcedure, window, message, wParam, lParam);
}

INT_PTR CALLBACK ProbeDialog(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The parameter comes with WM_INITDIALOG only, so the module is kept in the dialog for the
    // later WM_APP.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    // If the class is not registered no window is made, richEditProcedure stays null and the test
    // notices it.
    HWND richEdit = CreateWindowExA(0, "RichEdit20A", "", WS_CHILD, 0, 0, 40, 12, dialog,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(2000)), nullptr, nullptr);
    if (richEdit != nullptr) {
      probe.richEditProcedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(richEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountFontChanges)));
    }
    // Posted, so the fonts are measured after the dialog's initialisation has ended and not in the
    // middle of it.
    PostMessageA(dialog, WM_APP, 0, 0);
    return TRUE;
  }
  if (message == WM_APP) {
    probe.editFont = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, kEdit, WM_GETFONT, 0, 0));
    probe.hookInstalled = FontHookServesThisThread(reinterpret_cast<HMODULE>(GetWindowLongPtrA(dialog, DWLP_USER)));
    // 7 differs from the -1 of a dialog that could not be made, so the test can tell that the
    // probe ran to its end.
    EndDialog(dialog, 7);
    return TRUE;
  }
  return FALSE;
}

TEST_F(InProcessDialogTest, TheFontHookServesDialogsOfTheOwnersThread) {
  // Loading this library registers the RichEdit20A class that ProbeDialog creates.
  ASSERT_NE(nullptr, LoadLibraryA("riched20.dll"));
  HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, owner);
  HFONT guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Twice with an owner: each run installs its own hook and removes it.
  for (int run = 0; run < 2; ++run) {
    probe = FontProbe{};
    EXPECT_EQ(7, RunDialog(resources, owner, "OPEN", ProbeDialog, reinterpret_cast<LPARAM>(resources))) << run;
    EXPECT_TRUE(probe.hookInstalled) << run;
    EXPECT_EQ(guiFont, probe.editFont) << run;
    EXPECT_NE(nullptr, probe.richEditProcedure) << run;
    // The hook must leave rich edits out: a font sent to one would replace the formatting of its
    // text.
    EXPECT_EQ(0, probe.richEditFontsSet) << run;
    EXPECT_FALSE(FontHookServesThisThread(resources)) << run;
  }
  // The start-up's way, without an owner: the template's font stays.
  probe = FontProbe{};
  EXPECT_EQ(7, RunDialog(resources, nullptr, "OPEN", ProbeDialog, reinterpret_cast<LPARAM>(resources)));
  EXPECT_FALSE(probe.hookInstalled);
  EXPECT_NE(nullptr, probe.editFont);
  EXPECT_NE(guiFont, probe.editFont);
  // A dialog that fails to open must still take its hook away, which the next line checks.
  EXPECT_EQ(-1, RunDialog(resources, owner, "NO SUCH DIALOG", ProbeDialog));
  EXPECT_FALSE(FontHookServesThisThread(resources));
  DestroyWindow(owner);
}

TEST_F(InProcessDialogTest, TextsAndMessagesWithoutAWindow) {
  Context.Instance = resources;
  EXPECT_EQ("Install... ", LoadText(IDS_INSTALL));
  EXPECT_EQ("Copying...  ", LoadText(IDS_COPYING));
  // A loaded text holds 98 characters at most.
  EXPECT_EQ(std::string("Setup encountered some serious problems which may prevent the programs from running "
                        "properly. Please run Setup again, first freeing space if necessary.")
                .substr(0, 98),
            LoadText(IDS_SERIOUS_PROBLEMS));

  // An empty title makes the message box fall back to "Setup", and the fallback is stored in
  // Context.Title, as the last check of this block shows.
  Context.Title[0] = '\0';
  ShownMessage question = RunAnswering([] { StatusText(nullptr, IDS_CONFIRM_QUIT, true, nullptr); }, IDYES);
  EXPECT_EQ("Are you sure you want to quit Setup?", question.text);
  EXPECT_EQ("Setup", question.caption);
  EXPECT_EQ((std::vector<int>{IDYES, IDNO}), question.buttons);
  EXPECT_STREQ("Setup", Context.Title);

  // The white space at the end of the inserted text is cut off, so "app \t\r\n" is shown as "app".
  ShownMessage message = RunAnswering([] { StatusText(nullptr, IDS_INVALID_SECTION, true, "app \t\r\n"); }, IDOK);
  EXPECT_EQ("Invalid 'setup.inf' [section]: app", message.text);
  EXPECT_EQ((std::vector<int>{IDOK}), message.buttons);
}

// The buttons while the copy engine has the dialog: they only pass requests on.
class BusyDialogTest : public InProcessDialogTest {
 protected:
  void SetUp() override {
    InProcessDialogTest::SetUp();
    Context.Instance = resources;
    WriteFile(media / "setup.inf", "[program]\r\ntitle=Busy Test\r\n[directories]\r\napp=KVQ\r\n");
    // Has to come before the script is read: the next line takes the script's path from Context,
    // and nothing else in this fixture sets it.
    InitializePaths((media / "setup.exe").c_str(), "");
    ReadProgramSettings(ReadScriptPlan(Context.SetupScriptPath));
    dialog = CreateDialogParamA(resources, "OPEN", nullptr, MainDialogProc, reinterpret_cast<LPARAM>(&state));
    ASSERT_NE(nullptr, dialog);
    // The dialog's own initialisation leaves it Ready. The test then sets Busy by hand, which
    // gives the buttons the state they have during a copy without copying anything.
    ASSERT_EQ(Ready, state.uiState);
    ShowWindow(dialog, SW_SHOW);
    state.uiState = Busy;
    state.userRequest = NoRequest;
    state.quitConfirmed = false;
  }
  void TearDown() override {
    // The window goes before the base class frees the module its template came from.
    if (dialog != nullptr) DestroyWindow(dialog);
    InProcessDialogTest::TearDown();
  }

  // Sends a button's command; a question it asks is answered with `answer`.
  std::string Command(int id, int answer = 0, const std::function<void()>& beforeAnswer = nullptr) {
    // SendMessageA returns after the handler has finished, so the caller can check the state at
    // once.
    auto send = [&] { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
    // With answer 0 no thread waits to answer, so a question asked against expectation would hold
    // the test here.
    if (answer == 0) {
      send();
      return std::string();
    }
    return RunAnswering(send, answer, beforeAnswer).text;
  }

  // This dialog has no modal loop that would destroy it when it ends; it is merely hidden, and
  // TearDown destroys it. That is why SetUp has to show it first.
  bool Ended() { return !IsWindowVisible(dialog); }

  ScratchFolder media{"busy-dialog"};
  DialogState state;
  HWND dialog = nullptr;
};

TEST_F(BusyDialogTest, CancelAnsweredNoLetsTheCopyGoOn) {
  EXPECT_EQ("Are you sure you want to quit Setup?", Command(IDCANCEL, IDNO));
  EXPECT_EQ(NoRequest, state.userRequest);
  EXPECT_FALSE(state.quitConfirmed);
  EXPECT_FALSE(Ended());
}

TEST_F(BusyDialogTest, CancelAnsweredYesQuits) {
  EXPECT_EQ("Are you sure you want to quit Setup?", Command(IDCANCEL, IDYES));
  EXPECT_EQ(Cancel, state.userRequest);
  EXPECT_TRUE(state.quitConfirmed);
  EXPECT_TRUE(Ended());
}

TEST_F(BusyDialogTest, CancelEndsWithoutAQuestionOnceQuittingIsSettled) {
  state.quitConfirmed = true;
  Command(IDCANCEL);
  EXPECT_EQ(Cancel, state.userRequest);
  EXPECT_TRUE(Ended());
}

TEST_F(BusyDialogTest, ACopyStoppedForGoodWhileAskingEndsTheDialog) {
  // The copy settles the quitting while the question is open. The No then records no Cancel, but
  // the dialog must end all the same, since no copy is left to go on.
  Command(IDCANCEL, IDNO, [this] { state.quitConfirmed = true; });
  EXPECT_EQ(NoRequest, state.userRequest);
  EXPECT_TRUE(Ended());
}

TEST_F(BusyDialogTest, OkAndSkipFilePassRequestsOn) {
  Command(IDOK);
  EXPECT_EQ(Proceed, state.userRequest);
  Command(kSkipFile);
  EXPECT_EQ(Skip, state.userRequest);
  // The request is still Skip here, so finding Proceed afterwards proves that OK works in this
  // state as well.
  state.uiState = Aborted;
  Command(IDOK);
  EXPECT_EQ(Proceed, state.userRequest);
  state.uiState = Finished;
  // Cleared so that a request made by the finished dialog would show; from here on OK and the edit
  // must change nothing.
  state.userRequest = NoRequest;
  Command(IDOK);
  ASSERT_TRUE(ui::SetEditText(dialog, kEdit, ""));
  EXPECT_EQ(NoRequest, state.userRequest);
  EXPECT_TRUE(ui::IsControlEnabled(dialog, IDOK));  // the edit no longer counts
  EXPECT_FALSE(Ended());
}

// Two dialogs side by side: each keeps its own requests and its own status line
// waiting to be shown.
TEST_F(BusyDialogTest, EachDialogKeepsItsOwnState) {
  DialogState otherState;
  HWND other = CreateDialogParamA(resources, "OPEN", nullptr, MainDialogProc, reinterpret_cast<LPARAM>(&otherState));
  ASSERT_NE(nullptr, other);
  otherState.uiState = Busy;
  otherState.userRequest = NoRequest;
  Command(IDOK);
  EXPECT_EQ(Proceed, state.userRequest);
  EXPECT_EQ(NoRequest, otherState.userRequest);

  // Both texts are waiting before either is shown. If the dialogs shared one waiting text, the
  // second call would replace the first and both lines would read the same.
  SetStatusLineSoon(dialog, "Copying...  one.txt");
  SetStatusLineSoon(other, "Copying...  two.txt");
  EXPECT_EQ(kSuggestion, ui::GetControlText(dialog, kStatusLine));
  FlushStatusLine(dialog);
  FlushStatusLine(other);
  EXPECT_EQ("Copying...  one.txt", ui::GetControlText(dialog, kStatusLine));
  EXPECT_EQ("Copying...  two.txt", ui::GetControlText(other, kStatusLine));
  // The window holds the address of otherState, so it must go before that variable does.
  DestroyWindow(other);
}

TEST_F(BusyDialogTest, MessagesForTheDialogMakeCancelTheDefaultAndShowTheErrorIcon) {
  // With false the text goes to the status line and the default button stays OK; with true, as
  // below, a message box opens and Cancel becomes the default.
  StatusText(dialog, 7, false, "C:\\T\\");
  EXPECT_EQ("Creating directories under C:\\T\\", ui::GetControlText(dialog, kStatusLine));
  ASSERT_EQ(IDOK, ui::GetDefaultButton(dialog));
  ShownMessage shown = RunAnswering([&] { StatusText(dialog, 15, true, "C:\\T\\"); }, IDOK);
  EXPECT_EQ(kCannotCreate + std::string("C:\\T\\"), shown.text);
  EXPECT_EQ("Busy Test", shown.caption);
  EXPECT_EQ(IDCANCEL, ui::GetDefaultButton(dialog));
  // The system's icons are shared, so loading this one again gives the same handle and the two can
  // be compared directly.
  EXPECT_EQ(LoadIconA(nullptr, IDI_HAND), state.currentIcon);
}

}  // namespace
