/*
 * Checks that folders listed under [DeleteFolders] are removed from the target folder, and that
 * protected, linked or outside folders are kept. A fixture test builds a tree in the scratch
 * folder, calls WriteScript, which also starts the log, and passes the list read by ReadScriptList
 * to RemoveListedFolders. It then compares the remaining tree and counts the refusal lines in the
 * log. Context.TargetFolder and Context.SetupScriptPath are global and must be set before a script
 * is written. One further test runs setup.exe itself as a separate process and works its dialog
 * from outside.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "context.h"
#include "obsolete_folders.h"
#include "log.h"
#include "paths.h"
#include "protected_folders.h"
#include "resource.h"
#include "support.h"
#include "ui_driver.h"
#include "wait.h"
#include "window_watch.h"

// Everything these tests could delete lies in their scratch folder: the target
// folder, a sibling "outside" that refused values point at, and a special folder
// made by pointing the user's Documents at a folder inside the target.

namespace {

// Also part of the debuglog path in WriteScript, and spelled out in full in the junction paths of
// the link test; all of them must change together.
const char kScratchName[] = "folder-removal";

// Every file and folder below `folder`, relative to it, sorted.
void ListInto(const std::string& folder, const std::string& prefix, std::vector<std::string>& entries) {
  // `folder` must end in a backslash, because the "*" is appended directly to it.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  // A missing folder adds no entries, so it lists the same as an empty one.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The trailing backslash tells a folder from a file of the same name in the expected lists.
    entries.push_back(prefix + name + (isFolder ? "\\" : ""));
    // A link is listed but not entered; otherwise the content of its target would appear as part
    // of this tree.
    if (isFolder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ListInto(folder + name + "\\", prefix + name + "\\", entries);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Sorted because the order in which FindNextFileA returns entries depends on the file system.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> entries;
  ListInto(folder, "", entries);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Counts lines, not occurrences: for "x\nxx\n" and the part "x" the result is 2, although x occurs
// three times.
int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline; `end` then becomes the text's size, and the step to end +
    // 1 finishes the loop.
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

// Points one of the user's shell folders somewhere else for the test's duration.
class UserShellFolder {
 public:
  // The name is kept as a pointer, so it must outlive the object; the callers pass string
  // literals.
  UserShellFolder(const char* value, const std::string& path) : value_(value) {
    RegCreateKeyA(HKEY_CURRENT_USER, kKey, &key_);
    DWORD size = sizeof old_;
    // Remembers whether there was a value at all, because the destructor must delete a value that
    // did not exist before rather than write an empty one.
    hadOld_ = RegQueryValueExA(key_, value_, nullptr, &oldType_, reinterpret_cast<BYTE*>(old_), &size) ==
              ERROR_SUCCESS;
    // The size of a registry string includes its terminator, hence the + 1.
    RegSetValueExA(key_, value_, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    // The protected folders are remembered between calls; dropping them makes the next check see
    // the new path.
    ForgetProtectedFolders();
  }
  // Puts the old value back with its old type, then drops the remembered folders again so that
  // later tests don't work with the redirected path.
  ~UserShellFolder() {
    if (hadOld_) {
      RegSetValueExA(key_, value_, 0, oldType_, reinterpret_cast<const BYTE*>(old_),
                     static_cast<DWORD>(strlen(old_) + 1));
    } else {
      RegDeleteValueA(key_, value_);
    }
    RegCloseKey(key_);
    ForgetProtectedFolders();
  }

 private:
  static constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const char* value_;
  HKEY key_ = nullptr;
  bool hadOld_ = false;
  DWORD oldType_ = REG_EXPAND_SZ;
  char old_[MAX_PATH * 2] = "";
};

class FolderRemovalTest : public ::testing::Test {
 protected:
  // target_ is built from scratch_, so scratch_ has to be declared first.
  FolderRemovalTest() : scratch_(kScratchName), target_(scratch_ / "target\\") {}

  void SetUp() override {
    MakeFolders(target_);
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, target_.c_str());
    CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch_ / "setup.inf").c_str());
    // Values that slip through relative to the current folder stay in the scratch.
    SetCurrentDirectoryA(scratch_.path().c_str());
  }

  // A script listing `values` under [DeleteFolders], with its log in the scratch
  // folder (the log lives in the Windows folder; ".." leads back here).
  void WriteScript(const std::vector<std::string>& values) {
    std::string script = "[program]\r\ndebuglog=..\\velox-tests\\" + std::string(kScratchName) +
                         "\\install.log\r\n[DeleteFolders]\r\n";
    // Keys count from 1, so {"jre", "old"} gives "1=jre" and "2=old". An empty value gives "1=",
    // which the list reader takes as the end.
    for (size_t i = 0; i < values.size(); ++i) script += std::to_string(i + 1) + "=" + values[i] + "\r\n";
    WriteFile(Context.SetupScriptPath, script);
    // Every script starts its own log, so the counts below concern the latest script only.
    StartInstallLog(Context.SetupScriptPath);
  }

  std::string Log() { return ReadFile(scratch_ / "install.log"); }

  ScratchFolder scratch_;
  std::string target_;
};

}  // namespace

TEST_F(FolderRemovalTest, ListedFoldersGoWithTheirContentWithoutAWindow) {
  MakeFolders(target_ + "jre\\bin");
  WriteFile(target_ + "jre\\bin\\java.dll", "x");
  WriteFile(target_ + "jre\\release", "x");
  // DeleteFileA refuses a read-only file, so the removal has to clear the attribute to empty the
  // folder.
  SetFileAttributesA((target_ + "jre\\release").c_str(), FILE_ATTRIBUTE_READONLY);
  MakeFolders(target_ + "old\\cache");
  WriteFile(target_ + "old\\keep.txt", "x");
  MakeFolders(target_ + "keep");
  // The second value ends in a backslash and names a nested folder: cache goes, while its parent
  // stays with keep.txt.
  WriteScript({"jre", "old\\cache\\"});

  WindowWatcher windows;
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  // The list holds the windows that appeared during the removal; an empty one means it ran without
  // showing any.
  EXPECT_EQ(std::vector<std::string>{}, windows.stop());

  EXPECT_EQ((std::vector<std::string>{"keep\\", "old\\", "old\\keep.txt"}), Listing(target_));
  EXPECT_EQ(0, CountLines(Log(), "not removed"));
}

// The removal comes after the copy: what the install has just put into a listed
// folder stays, as it would have after a removal before the copy.
TEST_F(FolderRemovalTest, WhatTheInstallPutIntoAListedFolderStays) {
  MakeFolders(target_ + "jre\\bin\\client");
  WriteFile(target_ + "jre\\bin\\java.dll", "new");
  WriteFile(target_ + "jre\\bin\\old.dll", "old");
  WriteFile(target_ + "jre\\bin\\client\\jvm.dll", "old");
  WriteFile(target_ + "jre\\release", "old");
  SetFileAttributesA((target_ + "jre\\release").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteScript({"jre"});

  // The installed files are given as full paths. readme.txt lies outside the listed folder and is
  // not created, so an entry that matches nothing must do no harm.
  const std::vector<std::string> installed = {target_ + "jre\\bin\\java.dll", target_ + "readme.txt"};
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"), &installed);

  // java.dll is kept, and with it the folders above it, jre and bin. The client folder goes once
  // its old jvm.dll is deleted, and so does the read-only release file.
  EXPECT_EQ((std::vector<std::string>{"jre\\", "jre\\bin\\", "jre\\bin\\java.dll"}), Listing(target_));
  EXPECT_EQ(0, CountLines(Log(), "not removed"));
}

TEST_F(FolderRemovalTest, MissingFolderAndEmptyFirstKeyChangeNothing) {
  MakeFolders(target_ + "jre");
  WriteFile(target_ + "jre\\file.txt", "x");
  // Taken before the first script exists, so the comparison at the end must allow for setup.inf
  // and install.log.
  std::vector<std::string> before = Listing(scratch_.path());

  WindowWatcher windows;
  WriteScript({"absent"});
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  // An empty first key ends the list: key 2 is never read.
  WriteScript({"", "jre"});
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  EXPECT_EQ(std::vector<std::string>{}, windows.stop());

  std::vector<std::string> after = Listing(scratch_.path());
  after.erase(std::remove(after.begin(), after.end(), "install.log"), after.end());
  // setup.inf is added to the earlier listing, which is then sorted again because Listing returns
  // sorted entries.
  before.push_back("setup.inf");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, after);
}

TEST_F(FolderRemovalTest, ProtectedFolderStays) {
  // The user's Documents, pointed into the target folder, is a special folder.
  std::string documents = target_ + "docs";
  MakeFolders(documents);
  WriteFile(documents + "\\letter.txt", "x");
  UserShellFolder redirect("Personal", documents);
  // Without this check the test would say nothing about protection if the redirection had no
  // effect.
  ASSERT_TRUE(IsProtectedFolder(documents.c_str())) << "the shell does not report " << documents;

  WriteScript({"docs"});
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  EXPECT_TRUE(PathExists(documents + "\\letter.txt"));
  EXPECT_EQ(0, CountLines(Log(), "not removed")) << Log();  // named as it is: no line

  // Another spelling of the same folder is protected as well.
  MakeFolders(documents + "\\sub");
  // The path resolves to docs itself, so comparing the spelling alone would not recognise it as
  // protected.
  EXPECT_FALSE(DeleteFolderTree((documents + "\\sub\\..").c_str(), true));
  EXPECT_FALSE(DeleteFolderTree((target_ + ".\\docs\\").c_str(), true));
  EXPECT_TRUE(PathExists(documents + "\\letter.txt"));
}

TEST_F(FolderRemovalTest, ValuesThatCouldLeaveTheTargetAreRefusedWithOneLogLine) {
  MakeFolders(scratch_ / "outside");
  WriteFile(scratch_ / "outside\\victim.txt", "x");
  MakeFolders(target_ + "jre");
  WriteFile(target_ + "jre\\file.txt", "x");
  // The same folder as scratch_ / "outside", spelled out so that forms without the drive or with a
  // prefix can be built from its parts.
  const std::string outside = "C:\\velox-tests\\" + std::string(kScratchName) + "\\outside";

  // Covers parent steps, dot parts, forward slashes, rooted, drive-relative and prefixed paths,
  // wildcards and excess length. "C:outside" is relative to the current folder, which SetUp made
  // the scratch folder, so following it would reach the victim. In the last value the "jre\\" adds
  // 4 characters to a total of 260, giving a full path of 264.
  const std::string values[] = {
      "..\\outside",
      "jre\\..\\..\\outside",
      "jre\\..",
      ".",
      ".\\jre",
      "jre\\.",
      "jre/../../outside",
      outside,
      "C:outside",
      "\\velox-tests\\" + std::string(kScratchName) + "\\outside",
      "/velox-tests/" + std::string(kScratchName) + "/outside",
      "\\\\?\\" + outside,
      "j*",
      "jr?",
      "jre\\" + std::string(260 - target_.size(), 'a'),
  };
  for (const std::string& value : values) {
    // One value per script, so a refusal can be matched to the value that caused it.
    WriteScript({value});
    RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
    EXPECT_TRUE(PathExists(scratch_ / "outside\\victim.txt")) << value;
    EXPECT_TRUE(PathExists(target_ + "jre\\file.txt")) << value;
    std::string log = Log();
    EXPECT_EQ(1, CountLines(log, "not removed")) << value << "\n" << log;
    // The value must be named in exactly one line. For the value "." this means that the whole log
    // holds a single line with a dot in it.
    EXPECT_EQ(1, CountLines(log, value)) << value << "\n" << log;
  }

  // The longest full path that fits is still taken.
  std::string longest = "jre\\" + std::string(259 - target_.size() - 4, 'b');
  MakeFolders(target_ + longest);
  // Had the folder never been made, the check after the removal would pass without proving
  // anything.
  ASSERT_TRUE(PathExists(target_ + longest));
  WriteScript({longest});
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  EXPECT_FALSE(PathExists(target_ + longest));
  EXPECT_EQ(0, CountLines(Log(), "not removed"));
}

TEST_F(FolderRemovalTest, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  std::string outside = scratch_ / "outside";
  MakeFolders(outside);
  WriteFile(outside + "\\victim.txt", "x");
  MakeFolders(target_ + "jre");
  std::string link = target_ + "jre\\linked";
  // A directory symbolic link, or failing that a junction.
  CreateSymbolicLinkA(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  // Judged by the attributes rather than by the call's result. INVALID_FILE_ATTRIBUTES has every
  // bit set and would pass the reparse test, so it is checked separately.
  if (!(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
      GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Clears away whatever the first attempt left, as a junction is set on an empty, ordinary
    // folder.
    RemoveDirectoryA(link.c_str());
    CreateDirectoryA(link.c_str(), nullptr);
    // Backup semantics are required to open a folder at all; the reparse flag opens the folder
    // itself instead of following a link.
    HANDLE folder = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    std::wstring substitute = L"\\??\\C:\\velox-tests\\folder-removal\\outside";
    std::wstring print = L"C:\\velox-tests\\folder-removal\\outside";
    // 16 bytes of header and name fields, then both names with a terminator each. With 41 and 37
    // characters that is 16 + 80 * 2 = 176 bytes.
    std::vector<BYTE> buffer(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto* words = reinterpret_cast<WORD*>(buffer.data());
    *reinterpret_cast<DWORD*>(buffer.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    // The data length leaves out the first 8 bytes, the tag, this length and a reserved word: 176
    // - 8 = 168.
    words[2] = static_cast<WORD>(buffer.size() - 8);
    words[4] = 0;
    words[5] = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    // The print name starts after the substitute name and its terminator: 82 + 2 = 84. Offsets
    // count from the end of the 16 bytes, and the lengths leave the terminators out.
    words[6] = static_cast<WORD>(words[5] + sizeof(wchar_t));
    words[7] = static_cast<WORD>(print.size() * sizeof(wchar_t));
    // The terminators need no copying because the vector starts out filled with zeros.
    memcpy(buffer.data() + 16, substitute.c_str(), words[5]);
    memcpy(buffer.data() + 16 + words[6], print.c_str(), words[7]);
    DWORD returned = 0;
    if (folder != INVALID_HANDLE_VALUE) {
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                      0, &returned, nullptr);
      CloseHandle(folder);
    }
  }
  // Read again, since either way of making the link may have failed; without a reparse point there
  // is nothing to test.
  DWORD attributes = GetFileAttributesA(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system makes neither symbolic links nor junctions that it reports as reparse points";
  }

  // Inside a listed folder, at the top of one, and on the way down to one.
  std::string topLink = target_ + "linked-top";
  ASSERT_TRUE(CreateSymbolicLinkA(topLink.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
  MakeFolders(outside + "\\sub");
  // The order matters: the folder below the link is tried while the link still exists, and the
  // link itself goes last.
  WriteScript({"linked-top\\sub", "jre", "linked-top"});
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  // The way to sub leads through a link and so out of the target, which is why this value is
  // refused although the link alone may be removed.
  EXPECT_EQ(1, CountLines(Log(), "linked-top\\sub not removed")) << Log();
  EXPECT_TRUE(PathExists(outside + "\\victim.txt"));
  EXPECT_TRUE(PathExists(outside + "\\sub"));
  EXPECT_FALSE(PathExists(target_ + "jre"));
  EXPECT_FALSE(PathExists(topLink));
}

// Uses no fixture, because the installer runs as its own process and does not see this program's
// Context.
TEST(FolderRemovalRunTest, TheInstallerRemovesListedFoldersInTheTargetAndNothingOutsideIt) {
  const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";
  ScratchFolder scratch("folder-removal-run");
  std::string media = scratch / "media\\";
  std::string target = scratch / "target\\";
  MakeFolders(media);
  // The program is copied next to the script written below, so that the run uses this script and
  // new.txt.
  ASSERT_TRUE(CopyFileA(SETUP_EXE, (media + "setup.exe").c_str(), FALSE));
  WriteFile(media + "setup.inf",
            "[program]\r\ntitle=Removal Test\r\ndebuglog=..\\velox-tests\\folder-removal-run\\install.log\r\n"
            "[directories]\r\napp=App\r\n[disks]\r\n1=DISK1\r\n[app]\r\n1=1: new.txt\r\n"
            "[DeleteFolders]\r\n1=jre\r\n2=..\\outside\r\n");
  WriteFile(media + "new.txt", "new");
  MakeFolders(target + "jre\\bin");
  WriteFile(target + "jre\\bin\\java.dll", "old");
  MakeFolders(scratch / "outside");
  WriteFile(scratch / "outside\\victim.txt", "x");

  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(ui::StartProcess("\"" + media + "setup.exe\"", media.c_str(), &process));
  // An enabled OK button serves as the sign that the dialog is ready for input.
  bool opened = WaitUntil([&] {
    HWND found = FindMainDialog(process.dwProcessId);
    return found != nullptr && IsWindowEnabled(GetDlgItem(found, IDOK)) != FALSE;
  });
  HWND dialog = FindMainDialog(process.dwProcessId);
  if (opened && dialog != nullptr) {
    ui::SetEditText(dialog, IDC_TARGET_FOLDER, target.c_str());
    ui::PressButton(dialog, IDOK);
    // The target holds a folder, so the installer must ask before it overwrites.
    ui::MessageBoxInfo box;
    bool asked = ui::WaitForMessageBox(process.dwProcessId, 30000, &box);
    EXPECT_TRUE(asked) << "no overwrite question";
    EXPECT_EQ(0u, box.text.find("Are you sure you want to overwrite")) << box.text;
    if (asked) ui::PressButton(box.window, IDYES);
    // The same button carries another meaning until the install ends, so it must read "Finish"
    // before it is pressed.
    EXPECT_TRUE(WaitUntil([&] { return ui::GetControlText(dialog, IDCANCEL) == "Finish"; }));
    ui::PressButton(dialog, IDCANCEL);
  } else {
    // A non-fatal failure, so that the process is still ended and the registry key deleted below.
    ADD_FAILURE() << "the installer's dialog did not open";
  }
  DWORD code = 0;
  // An installer that hangs is ended by force; left running, it would keep its setup.exe in the
  // scratch folder in use.
  if (!ui::WaitForExit(process.hProcess, 30000, &code)) TerminateProcess(process.hProcess, 255);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);

  EXPECT_FALSE(PathExists(target + "jre"));
  EXPECT_TRUE(PathExists(target + "new.txt"));  // the first directory is the target itself
  EXPECT_TRUE(PathExists(scratch / "outside\\victim.txt"));
  // The line names the section, the key number and the value; the second key shows that the list
  // went on after jre.
  EXPECT_EQ(1, CountLines(ReadFile(scratch / "install.log"), "[DeleteFolders] 2=..\\outside not removed"));
}

// Deleting a folder deletes what it holds: a folder above a protected one is refused
// like the protected one itself, with the refusal line; its siblings still go.
TEST_F(FolderRemovalTest, FoldersThatHoldProtectedFoldersStay) {
  const std::string appData = target_ + "profile\\AppData\\";
  MakeFolders(appData + "Roaming\\app");
  MakeFolders(appData + "Local\\app");
  MakeFolders(target_ + "profile\\Old");
  WriteFile(appData + "Roaming\\app\\settings.ini", "x");
  // Two separate folders are redirected, so that their common parents hold protected folders
  // without being protected themselves.
  UserShellFolder roaming("AppData", appData + "Roaming");
  UserShellFolder local("Local AppData", appData + "Local");
  ASSERT_TRUE(IsProtectedFolder((appData + "Roaming").c_str())) << "the shell does not report " << appData;

  // The rows run on one tree, and the refused ones come first, so that each still finds its
  // folder. A folder below a protected one, such as Roaming\app, may go.
  const struct {
    const char* value;
    bool removed;
    bool logged;  // a protected folder named as it is stays without a line
  } rows[] = {
      {"profile\\AppData", false, true},
      {"profile", false, true},
      {"PROFILE\\appdata\\", false, true},
      {"profile\\AppData\\Roaming", false, false},
      {"profile\\AppData\\Roaming\\app", true, false},
      {"profile\\Old", true, false},
  };
  for (const auto& row : rows) {
    WriteScript({row.value});
    RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
    std::string path = target_ + row.value;
    EXPECT_EQ(row.removed, !PathExists(path)) << row.value;
    // Each script has a single value, hence key 1; the row "profile" expects "1=profile not
    // removed: holds a protected folder".
    std::string refusal = "1=" + std::string(row.value) + " not removed: holds a protected folder";
    EXPECT_EQ(row.logged ? 1 : 0, CountLines(Log(), refusal)) << row.value << "\n" << Log();
    // The wider count also rules out a refusal for some other reason, above all in the rows that
    // expect no line.
    EXPECT_EQ(row.logged ? 1 : 0, CountLines(Log(), "not removed")) << row.value << "\n" << Log();
  }
  EXPECT_TRUE(PathExists(appData + "Local\\app"));
  // The refusal holds for a direct call too, not just for values that come from a script.
  EXPECT_FALSE(DeleteFolderTree((target_ + "profile").c_str(), true));
  EXPECT_TRUE(PathExists(appData + "Local\\app"));
}

// With a drive root as the target, a value could name the system's own folders.
TEST_F(FolderRemovalTest, NothingInTheWindowsFolderGoes) {
  const std::string windows = scratch_ / "Windows";
  MakeFolders(windows + "\\system32\\drivers");
  MakeFolders(scratch_ / "Old");
  CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, windows.c_str());
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, "C:\\");
  const std::string base = scratch_.path().substr(3);  // the scratch folder below the root
  // One value lies deep inside the folder, one is the folder itself in other letter case, and Old
  // shows that the rest of the list is still carried out.
  WriteScript({base + "Windows\\system32\\drivers", base + "WINDOWS", base + "Old"});
  RemoveListedFolders(ReadScriptList(Context.SetupScriptPath, "DeleteFolders"));
  EXPECT_TRUE(PathExists(windows + "\\system32\\drivers"));
  EXPECT_FALSE(PathExists(scratch_ / "Old"));
  EXPECT_EQ(1, CountLines(Log(), "1=" + base + "Windows\\system32\\drivers not removed: lies in the Windows folder"))
      << Log();
  // The folder itself gets the same wording as a folder inside it.
  EXPECT_EQ(1, CountLines(Log(), "2=" + base + "WINDOWS not removed: lies in the Windows folder")) << Log();
}
