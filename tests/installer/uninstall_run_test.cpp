// The uninstall program: the removable Uninstall entry, its switches, the safe copy
// it removes from, and whole uninstalls of real installs, silent and interactive.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "context.h"
#include "machine_lock.h"
#include "message_boxes.h"
#include "paths.h"
#include "plan.h"
#include "removal_copy.h"
#include "removal_view.h"
#include "resource.h"
#include "command_line.h"
#include "support.h"
#include "ui_driver.h"
#include "uninstall_entry.h"
#include "uninstall_program.h"
#include "wait.h"

namespace {

// The limit for one whole program run and for most waits on a window or a file; RunWatched ends a
// program that goes past it.
constexpr DWORD kRunMs = 60000;
const char kEntryKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";
const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kTitle[] = "Velox Client";

// A value of the entry: "(none)" when absent, the text of a string, the decimal
// number of a DWORD.
std::string EntryValue(const char* name) {
  char data[1024] = "";
  DWORD type = 0;
  DWORD size = sizeof data;
  // RegGetValueA lets only these two types through and makes sure a string is terminated, so data
  // can be returned as text. A value of another type, or one that does not fit the buffer, reads
  // as "(none)" just like an absent one.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kEntryKey, name, RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, data, &size) !=
      ERROR_SUCCESS) {
    return "(none)";
  }
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data));
  return data;
}

bool EntryExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Matches within one line at a time: a test may give only the telling part of a message, but a
// text that runs over two lines is not found.
bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
}

std::string PendingRenames() {
  std::vector<char> data(65536, '\0');
  DWORD size = static_cast<DWORD>(data.size());
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                   data.data(), &size) != ERROR_SUCCESS) {
    return "";
  }
  // Built from pointer and size because a REG_MULTI_SZ holds terminators between its strings;
  // reading it as a C string would stop at the first. The result can be compared, and written
  // back, byte for byte.
  return std::string(data.data(), size);
}

// The counterpart of PendingRenames. It returns void because ASSERT_EQ leaves the function with a
// plain return, which also means that a failure here does not stop the caller.
void SetPendingRenames(const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // PendingRenames gives an empty string for an absent value, so putting back an empty one means
  // deleting the value rather than writing an empty list.
  if (value.empty()) {
    RegDeleteValueA(key, "PendingFileRenameOperations");
  } else {
    RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size()));
  }
  RegCloseKey(key);
}

// The copy folders under the machine's temporary folder.
std::set<std::string> CopyFolders() {
  // Used as a snapshot: the fixture takes one before a test and looks at the difference
  // afterwards. The paths end in a backslash, the form RemovalCopy::folder has too. The wildcard
  // takes whatever begins with the prefix, even where the rest of the name is not that of a
  // removal copy.
  std::set<std::string> folders;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((MachineTempFolder() + "\\" + kCopyFolderPrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return folders;
  do {
    folders.insert(MachineTempFolder() + "\\" + found.cFileName + "\\");
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return folders;
}

// Every visible top-level window of another process that was not there before.
class OtherWindowsWatch {
 public:
  // Notes the windows that are already open, so the watch has to be made before the program is
  // started; a window that opens before this line would never be reported.
  OtherWindowsWatch() { EnumWindows(Note, reinterpret_cast<LPARAM>(&before_)); }
  // Adds to seen_ and returns all of it, so a window that has closed since an earlier look is
  // still reported. One that opens and closes between two looks is missed. The text is part of the
  // entry, so a window whose caption changes is listed once for each caption.
  std::set<std::string> Look() {
    std::set<HWND> now;
    EnumWindows(Note, reinterpret_cast<LPARAM>(&now));
    for (HWND window : now) {
      if (before_.count(window) == 0) seen_.insert(ui::GetClass(window) + " '" + ui::GetText(window) + "'");
    }
    return seen_;
  }

 private:
  // Leaves out this process's own windows. TRUE asks EnumWindows to go on; FALSE would end the
  // search at the first window.
  static BOOL CALLBACK Note(HWND window, LPARAM windows) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != GetCurrentProcessId() && IsWindowVisible(window)) {
      reinterpret_cast<std::set<HWND>*>(windows)->insert(window);
    }
    return TRUE;
  }
  std::set<HWND> before_;
  std::set<std::string> seen_;
};

struct Outcome {
  int exitCode = -1;
  std::set<std::string> windows;  // every new visible window of any other process
};

// Runs a program to its end, looking for windows of any process meanwhile: the
// uninstall program's copy is a process of its own.
Outcome RunWatched(const std::string& program, const std::string& arguments) {
  OtherWindowsWatch watch;
  PROCESS_INFORMATION process = StartProgram(program, arguments);
  DWORD deadline = GetTickCount() + kRunMs;
  Outcome outcome;
  while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && GetTickCount() < deadline) watch.Look();
  // Here the process has either ended or used up its time. With a timeout of 0, WaitForExit
  // collects the exit code in the first case and terminates the process and returns -1 in the
  // second.
  outcome.exitCode = WaitForExit(process, 0);
  // One more look after the end, for a window that came up since the last look or that another
  // process, such as the copy, still shows.
  outcome.windows = watch.Look();
  return outcome;
}

// A process that `parent` started, once there is one; 0 after the timeout.
DWORD ChildProcessOf(DWORD parent, DWORD timeoutMs) {
  DWORD child = 0;
  // The copy is started by the uninstall program itself, so its ID can only be found by asking the
  // system again and again until a process names `parent` as its parent.
  WaitUntil(
      [&] {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof entry;
        // Goes through the whole list without stopping at a match, so with several children the
        // last one listed is returned.
        for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
          if (entry.th32ParentProcessID == parent) child = entry.th32ProcessID;
        }
        CloseHandle(snapshot);
        return child != 0;
      },
      timeoutMs);
  return child;
}

// A medium in C:\velox-tests\uninstall-<name>\media whose script installs two
// files into ...\target and places the uninstall program there; the install log
// beside the medium, the uninstall's log as uninstall.log.
class InstalledProduct {
 public:
  // Makes the medium only; nothing is installed until Install is called. A test can therefore
  // rewrite setup.inf or add files first. Medium, target and logs all lie in scratch_, which
  // removes them when the object goes.
  InstalledProduct(const std::string& name, bool uninstall = true) : scratch_("uninstall-" + name) {
    MakeFolders(scratch_ / "media");
    EXPECT_TRUE(CopyFileA(SETUP_EXE, Media("setup.exe").c_str(), FALSE));
    WriteFile(Media("setup.inf"), std::string("[program]\r\ntitle=Velox Client Setup\r\nmain=") + kTitle +
                                      "\r\nversion=4.2.1\r\n" + (uninstall ? "uninstall=yes\r\n" : "") +
                                      "debuglog=..\\velox-tests\\uninstall-" + name + "\\install.log\r\n"
                                      "[directories]\r\napp=x\r\n[disks]\r\n1=DISK1\r\n"
                                      "[app]\r\n1=1: lnvelox.exe\r\n2=1: readme.txt\r\n");
    WriteFile(Media("lnvelox.exe"), "launcher");
    WriteFile(Media("readme.txt"), "notes");
  }

  std::string Media(const std::string& file) const { return scratch_ / ("media\\" + file); }
  std::string Target(const std::string& file = "") const { return scratch_ / ("target\\" + file); }
  std::string Path(const std::string& file) const { return scratch_ / file; }
  std::string Uninstaller() const { return Target("uninstall.exe"); }
  std::string LogSwitch() const { return "/LOG=\"" + Path("uninstall.log") + "\""; }
  std::vector<std::string> Log() const { return InstallLogMessages(ReadFile(Path("uninstall.log"))); }

  // The folder is passed without quotes, which works because neither the scratch path nor the
  // names used here hold a space. A failed ASSERT leaves only Install, not the test that called
  // it.
  void Install() const { ASSERT_EQ(RunProgram(Media("setup.exe"), "/S /DIR=" + Target()), 0); }

 private:
  ScratchFolder scratch_;
};

class UninstallRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deletes the tree before the test as well, so that an entry left by an aborted run cannot
    // pass for one written by this test.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEntryKey);
    // Both snapshots are taken before the test does anything. TearDown uses them to tell what the
    // test added from what was on the machine already.
    pendingBefore_ = PendingRenames();
    copiesBefore_ = CopyFolders();
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEntryKey);
    // What a run left for the next restart is removed now, as a restart would.
    for (const std::string& folder : CopyFolders()) {
      // Only folders missing from the snapshot are removed, so copy folders that were there before
      // the test are left alone. TearDown runs after the test body's own objects are gone, so an
      // InstalledProduct has already removed its scratch folder by now.
      if (copiesBefore_.count(folder) == 0) RemoveTree(folder);
    }
    // Puts the list back whole, since it belongs to the machine: a test's entries left in it would
    // have Windows act on their paths at the next restart.
    SetPendingRenames(pendingBefore_);
  }

  // The copy folders made since the test began.
  std::vector<std::string> NewCopyFolders() const {
    std::vector<std::string> made;
    for (const std::string& folder : CopyFolders()) {
      if (copiesBefore_.count(folder) == 0) made.push_back(folder);
    }
    return made;
  }

  std::string pendingBefore_;
  std::set<std::string> copiesBefore_;
};

TEST_F(UninstallRunTest, TheEntryOffersRemovalOnlyWithUninstallYes) {
  CopyText(Context.ModulePath, sizeof Context.ModulePath, "E:\\Setup Disk\\setup.exe");
  // Both paths are set because the two kinds of entry draw on different ones: the removable entry
  // names uninstall.exe in the target folder, the informational one names the installer at
  // ModulePath.
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, "C:\\Program Files\\Velox\\");
  const std::string quoted = "\"C:\\Program Files\\Velox\\uninstall.exe\"";
  struct Case {
    bool removable;
    std::vector<std::pair<const char*, std::string>> values;
  };
  // The order counts, since the cases run over one key that is not cleared between them. The
  // second case thus also shows that the QuietUninstallString written by the first is deleted, and
  // not only that it is not written.
  const Case cases[] = {
      {true,
       {{"NoRemove", "(none)"},
        {"NoModify", "1"},
        {"NoRepair", "1"},
        {"DisplayIcon", quoted},
        {"UninstallString", quoted + " /UNINSTALL"},
        {"QuietUninstallString", quoted + " /UNINSTALL /S"}}},
      {false,
       {{"NoRemove", "1"},
        {"NoModify", "1"},
        {"NoRepair", "1"},
        {"DisplayIcon", "E:\\Setup Disk\\setup.exe,1"},
        {"UninstallString", "E:\\Setup Disk\\setup.exe"},
        {"QuietUninstallString", "(none)"}}},
      // Back again: what the informational entry left in the same key is gone.
      {true, {{"NoRemove", "(none)"}, {"UninstallString", quoted + " /UNINSTALL"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removable ? "removable" : "informational");
    ASSERT_TRUE(RegisterUninstallEntry(SetupPlan(), 0, c.removable));
    EXPECT_EQ(EntryValue("DisplayName"), "KVQ on the Web BRISK");
    for (const auto& value : c.values) EXPECT_EQ(EntryValue(value.first), value.second) << value.first;
  }
}

TEST_F(UninstallRunTest, OnlyUninstallYesAsksForTheUninstallProgram) {
  ScratchFolder scratch("uninstall-plan");
  // Only the word yes asks for the program, in capitals or not. A 1, which could be taken for a
  // yes, and a missing line both count as no.
  const std::pair<const char*, bool> cases[] = {
      {"uninstall=yes\r\n", true}, {"uninstall=YES\r\n", true}, {"uninstall=no\r\n", false},
      {"uninstall=1\r\n", false},  {"", false},
  };
  PlanFolders folders;
  folders.source = scratch.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WriteFile(scratch / "setup.inf",
              std::string("[program]\r\n") + c.first + "[directories]\r\napp=x\r\n[disks]\r\n1=DISK1\r\n");
    EXPECT_EQ(ReadSetupPlan((scratch / "setup.inf").c_str(), folders).uninstall, c.second);
  }
}

TEST_F(UninstallRunTest, TheUninstallSwitchesAreReadOrRefused) {
  struct Case {
    const char* commandLine;
    bool uninstall;
    std::string uninstallFolder;
    bool silent;
    std::string error;  // the beginning of the refusal; empty: accepted
  };
  // A refused command line still fills in what was read, so the rows with an error expect values
  // in the other fields too: /UNINSTALLFOLDER=relative\x is refused, yet uninstallFolder holds
  // relative\x.
  const Case cases[] = {
      {"/UNINSTALL", true, "", false, ""},
      {"/uninstall /s /LOG=\"C:\\Windows\\Temp\\my log.txt\"", true, "", true, ""},
      {"/UNINSTALLFOLDER=\"C:\\Program Files\\Velox\" /S", false, "C:\\Program Files\\Velox", true, ""},
      // The waiting program names a drive root without its backslash: the root.
      {"/UNINSTALLFOLDER=\"C:\" /S", false, "C:\\", true, ""},
      {"/UNINSTALLFOLDER=\"C:\\\" /S", false, "C:\\", true, ""},
      {"/UNINSTALL /UNINSTALL", true, "", false, "/UNINSTALL is given twice"},
      {"/UNINSTALL /DIR=C:\\x", true, "", false, "/DIR and /SCRIPT are switches of an installation"},
      {"/UNINSTALL /SCRIPT=a.inf", true, "", false, "/DIR and /SCRIPT are switches of an installation"},
      {"/UNINSTALL /UNINSTALLFOLDER=C:\\x", true, "C:\\x", false, "/UNINSTALL and /UNINSTALLFOLDER"},
      {"/UNINSTALLFOLDER=relative\\x", false, "relative\\x", false, "/UNINSTALLFOLDER must be an absolute"},
      {"/UNINSTALLFOLDER=C:\\x\\*", false, "C:\\x\\*", false, "/UNINSTALLFOLDER must be an absolute"},
      {"/UNINSTALL /LOG=x.log", true, "", false, "/LOG must be an absolute"},
      // A mistake before the switches still leaves a silent uninstall silent.
      {"/X /UNINSTALL /S", true, "", true, "unknown switch /X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    SetupSwitches switches = ParseSwitches(c.commandLine);
    EXPECT_EQ(switches.uninstall, c.uninstall);
    EXPECT_EQ(switches.uninstallFolder, c.uninstallFolder);
    EXPECT_EQ(switches.silent, c.silent);
    // Compares only as many characters as the case gives, so a message may go on after them. With
    // an empty expectation substr(0, 0) is empty whatever the error says, and this line would
    // pass; the next one catches an error that was not expected.
    EXPECT_EQ(switches.error.substr(0, c.error.size()), c.error) << switches.error;
    EXPECT_EQ(switches.error.empty(), c.error.empty()) << switches.error;
  }
}

TEST_F(UninstallRunTest, EveryRemovalResultHasItsExitCodeAndClosingText) {
  struct Case {
    RemovalResult::Ending ending;
    InstallOutcomeValue outcome;
    bool restart;
    std::vector<std::string> kept;
    int exitCode;
    std::vector<std::string> said;
  };
  // The codes are those of Windows Installer: 3010 for success that needs a restart, 1602 for a
  // cancelled and 1603 for a failed run. A failure outranks a restart: Serious with restart set
  // gives 1603, while the text still asks for the restart. Files kept because they were changed
  // are no failure, so that case ends with 0.
  const Case cases[] = {
      {RemovalResult::Completed, Clean, false, {}, 0, {"Velox Client and all of its components were removed."}},
      {RemovalResult::Completed, Clean, true, {}, 3010, {"restart the computer to finish the removal"}},
      {RemovalResult::Completed,
       Clean,
       false,
       {"C:\\V\\notes.txt (changed since it was installed)"},
       0,
       {"Velox Client was removed.", "Kept:\nC:\\V\\notes.txt (changed since it was installed)"}},
      {RemovalResult::Completed, Problems, false, {}, 1603, {"not all of it could be", "C:\\u.log"}},
      {RemovalResult::Completed, Serious, true, {}, 1603, {"restart the computer"}},
      {RemovalResult::Stopped, Clean, false, {}, 1602, {"was stopped before the end"}},
      {RemovalResult::Refused, Clean, false, {}, 1603, {"Velox Client was not removed", "C:\\u.log says why"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    RemovalResult result;
    result.ending = c.ending;
    result.outcome = c.outcome;
    result.restartNeeded = c.restart;
    result.kept = c.kept;
    EXPECT_EQ(RemovalExitCode(result), c.exitCode);
    const std::string text = RemovalClosingText(result, kTitle, "C:\\u.log");
    for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
  // A refusal is said once, in the closing message, with its reason.
  RemovalResult refused;
  // Only the reason is set. A RemovalResult that nobody has filled in must already read as
  // refused, so that a way out that forgets to set the ending cannot report a completed removal.
  refused.refusal = "the record may be written by other users";
  EXPECT_EQ(RemovalClosingText(refused, kTitle, "C:\\u.log"),
            "Velox Client was not removed, and nothing was changed: the record may be written by other users. "
            "The log C:\\u.log says why.");
}

TEST_F(UninstallRunTest, TheCopyFolderIsNewRandomAndPrivateUnderTheMachineTemp) {
  char windows[MAX_PATH] = "";
  // GetSystemWindowsDirectoryA gives the shared Windows folder, while GetWindowsDirectoryA may
  // give a private one per user in a Terminal Services session.
  GetSystemWindowsDirectoryA(windows, sizeof windows);
  EXPECT_EQ(MachineTempFolder(), std::string(windows) + "\\Temp");

  RemovalCopy first;
  RemovalCopy second;
  std::string why;
  ASSERT_TRUE(MakeRemovalCopy(SETUP_EXE, first, why)) << why;
  // A second copy from the same program while the first still exists: both must succeed, each in a
  // folder of its own.
  ASSERT_TRUE(MakeRemovalCopy(SETUP_EXE, second, why)) << why;
  for (const RemovalCopy* copy : {&first, &second}) {
    EXPECT_TRUE(IsRemovalCopyFolder(copy->folder)) << copy->folder;
    EXPECT_EQ(copy->program, copy->folder + "uninstall.exe");
    EXPECT_EQ(ReadFile(copy->program), ReadFile(SETUP_EXE));
  }
  EXPECT_NE(first.folder, second.folder);

  // An existing folder is never taken over, whoever made it.
  EXPECT_FALSE(MakePrivateFolder(first.folder.substr(0, first.folder.size() - 1)));
  // MakePrivateFolder has to leave the last error as the failure set it, since that is how a
  // caller tells a name already taken from another failure.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(PathExists(first.program));

  // Nothing in them runs: both go at once, nothing is left for a restart.
  const std::string pending = PendingRenames();
  EXPECT_TRUE(CleanUpRemovalCopy(first));
  EXPECT_TRUE(CleanUpRemovalCopy(second));
  EXPECT_FALSE(PathExists(first.folder));
  EXPECT_FALSE(PathExists(second.folder));
  EXPECT_EQ(PendingRenames(), pending);

  // The name must be the prefix followed by 16 hexadecimal digits, directly under the machine's
  // temporary folder. The first case fits. The others fail in one way each: 15 digits, a g as the
  // sixteenth, a folder one level deeper, and the right name under another Temp.
  const std::pair<std::string, bool> folders[] = {
      {MachineTempFolder() + "\\velox-uninstall-0123456789abcdef\\", true},
      {MachineTempFolder() + "\\velox-uninstall-0123456789abcde\\", false},
      {MachineTempFolder() + "\\velox-uninstall-0123456789abcdeg\\", false},
      {MachineTempFolder() + "\\velox-uninstall-0123456789abcdef\\x\\", false},
      {"C:\\users\\root\\Temp\\velox-uninstall-0123456789abcdef\\", false},
  };
  for (const auto& folder : folders) EXPECT_EQ(IsRemovalCopyFolder(folder.first), folder.second) << folder.first;
}

TEST_F(UninstallRunTest, TheCopyFolderLetsOnlyAdministratorsSystemAndTheAccountIn) {
  // Wine keeps no access list it is given on a folder, so the list is checked as
  // it is handed to CreateDirectoryA.
  RemovalCopySecurity security;
  ASSERT_TRUE(security.valid());
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(security.descriptor(), &control, &revision));
  // A protected list takes nothing over from the parent. Without the flag, the entries of the
  // temporary folder, where other accounts may have rights, would be added to the three checked
  // below.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);

  // GetTokenInformation puts the SID into the same buffer, behind the TOKEN_USER that points to
  // it. A SID takes at most SECURITY_MAX_SID_SIZE bytes, so 256 hold both. The buffer must live as
  // long as `wanted`, which keeps a pointer into it.
  BYTE user[256];
  DWORD size = 0;
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  BYTE admins[SECURITY_MAX_SID_SIZE];
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD length = sizeof admins;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &length));
  // CreateWellKnownSid has overwritten length with the size of the SID it made, so the full buffer
  // size is set again before the next call.
  length = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &length));
  // In the order the entries have in the list, because the loop compares them index by index.
  std::vector<PSID> wanted = {admins, system, reinterpret_cast<TOKEN_USER*>(user)->User.Sid};

  // An exact count: a fourth entry would let in somebody the loop never looks for, and a shorter
  // list would make it end early without a failure.
  ASSERT_EQ(dacl->AceCount, wanted.size());
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, index, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Both flags pass the entry on to files and subfolders, so the program copied into the folder
    // gets the same access list as the folder. Comparing for equality also rules out
    // INHERIT_ONLY_ACE, with which the entry would not apply to the folder itself.
    EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    // SidStart is only the first DWORD of the SID, which is stored in place at the end of the
    // entry; its address is therefore the SID's.
    EXPECT_TRUE(EqualSid(&allowed->SidStart, wanted[index])) << index;
  }
}

TEST_F(UninstallRunTest, ASilentUninstallRemovesTheInstallWithoutAWindow) {
  InstalledProduct product("silent");
  product.Install();
  ASSERT_EQ(EntryValue("QuietUninstallString"), "\"" + product.Uninstaller() + "\" /UNINSTALL /S");
  EXPECT_EQ(ReadFile(product.Uninstaller()), ReadFile(SETUP_EXE));

  // A default log an earlier uninstall left would keep the installer's own folder.
  DeleteFileA(DefaultRemovalLog().c_str());
  Outcome outcome = RunWatched(product.Uninstaller(), "/UNINSTALL /S " + product.LogSwitch());
  EXPECT_EQ(outcome.exitCode, 0);
  // gtest evaluates what is streamed in only when the check fails, and then the set is not empty,
  // so begin() is never dereferenced on an empty one.
  EXPECT_TRUE(outcome.windows.empty()) << *outcome.windows.begin();
  EXPECT_FALSE(PathExists(product.Target()));
  EXPECT_FALSE(EntryExists());
  // The installer's own folder, which held the lock, goes too: it holds no log.
  EXPECT_FALSE(PathExists(CommonAppDataFolder() + "Velox Setup"));

  const std::vector<std::string> log = product.Log();
  EXPECT_TRUE(Contains(log, "Install folder: " + product.Target()));
  EXPECT_TRUE(Contains(log, "Removal ended: completed"));
  ASSERT_FALSE(log.empty());
  // The exit code must be the last line of the log, so the copy may write nothing after it.
  EXPECT_EQ(log.back(), "Exit code 0: removed");

  // The copy has gone; the program that waited for it, which still ran, stays in
  // the protected folder, and nothing tells scripts that a restart is pending.
  const std::vector<std::string> copies = NewCopyFolders();
  // An ASSERT, since copies[0] is read from here on.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(Contains(log, "Removal copy: " + copies[0] + "uninstall.exe"));
  EXPECT_FALSE(PathExists(copies[0] + "uninstall.exe"));
  EXPECT_TRUE(PathExists(copies[0] + "waiting.exe"));
  EXPECT_EQ(PendingRenames(), pendingBefore_);
  // The log names the folder without its final backslash, so it is cut off before the comparison.
  const std::string folder = copies[0].substr(0, copies[0].size() - 1);
  EXPECT_TRUE(Contains(log, "Left for the system's clean-up of its temporary folder or the next uninstall: " + folder));

  // The next uninstall removes what this one left, and leaves what is not an
  // uninstall's: another name, or a copy folder holding a file of its own.
  const std::string other = MachineTempFolder() + "\\velox-uninstall-other\\";
  // This name has the right form, 16 hexadecimal digits, so only the notes.txt in it can keep the
  // folder from being removed. In the folder above it is the other way round: it holds nothing but
  // a waiting.exe, and only its name protects it.
  const std::string foreign = MachineTempFolder() + "\\velox-uninstall-00000000000000ff\\";
  MakeFolders(other);
  WriteFile(other + "waiting.exe", "not ours to judge");
  MakeFolders(foreign);
  WriteFile(foreign + "waiting.exe", "old");
  WriteFile(foreign + "notes.txt", "someone's");
  // A second product is needed because the first is gone, its uninstall program with it. Its
  // uninstall is the one that finds and clears the earlier folder.
  InstalledProduct next("silent-next");
  next.Install();
  ASSERT_EQ(RunWatched(next.Uninstaller(), "/UNINSTALL /S " + next.LogSwitch()).exitCode, 0);
  EXPECT_FALSE(PathExists(copies[0]));
  EXPECT_TRUE(Contains(next.Log(), "Removed an earlier uninstall's folder " + folder));
  EXPECT_EQ(ReadFile(other + "waiting.exe"), "not ours to judge");
  EXPECT_EQ(ReadFile(foreign + "notes.txt"), "someone's");
  EXPECT_EQ(ReadFile(foreign + "waiting.exe"), "old");
  EXPECT_EQ(PendingRenames(), pendingBefore_);
  RemoveTree(other);
  RemoveTree(foreign);
}

// A request to close the removal (WM_CLOSE to the marker window of the copy that
// removes) stops it between two items with 1602, unattended or in its window. The
// removal is held inside its library's unregistration (regwait.dll) until the
// request has been taken.
TEST_F(UninstallRunTest, ARequestToCloseStopsTheRemovalWith1602) {
  const std::string libraries = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/";
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "/S" : "with its window");
    InstalledProduct product(silent ? "close-silent" : "close-window");
    // Replaces the script the constructor wrote. The library comes first and is registered, and
    // readme.txt comes second, so there is an item left to stop before when the library's
    // unregistration returns.
    WriteFile(product.Media("setup.inf"),
              std::string("[program]\r\ntitle=Velox Client Setup\r\nmain=") + kTitle +
                  "\r\nversion=4.2.1\r\nuninstall=yes\r\n[directories]\r\napp=x\r\n[disks]\r\n1=DISK1\r\n"
                  "[app]\r\n1=1: regwait.dll\r\n2=1: readme.txt\r\n[register]\r\n1=regwait.dll\r\n");
    ASSERT_TRUE(CopyFileA((libraries + "regwait.dll").c_str(), product.Media("regwait.dll").c_str(), FALSE));
    // The install's own registration passes at once.
    MakeFolders(product.Target());
    WriteFile(product.Target("regwait.dll.go"), "");
    product.Install();
    // Without this file the library's next call waits, and that call is the unregistration.
    ASSERT_TRUE(DeleteFileA(product.Target("regwait.dll.go").c_str()));

    PROCESS_INFORMATION process =
        StartProgram(product.Uninstaller(), std::string("/UNINSTALL ") + (silent ? "/S " : "") + product.LogSwitch());
    // Two answerers are needed because two processes speak: the started program asks whether to
    // remove, and the copy shows the closing message. The second can be made only once the copy's
    // process ID is known.
    MessageBoxAnswerer question({IDYES}, IDCANCEL, process.dwProcessId);
    // The file holds one line for each call of the library: the first from the install, the second
    // written when the unregistration began. Both together mean that the copy is now inside the
    // library and removes nothing further until it is let go.
    const bool held = WaitUntil(
        [&] { return ReadFile(product.Target("regwait.dll.calls")) == "DllRegisterServer\nDllUnregisterServer\n"; },
        kRunMs, 10);
    // The 0 asks for the marker window of any other process, since the copy's ID is not known yet;
    // it is read from the window below.
    HWND marker = held ? WaitForMarkerWindow(0, kRunMs) : nullptr;
    EXPECT_TRUE(held);
    ASSERT_NE(marker, nullptr);
    DWORD copy = 0;
    GetWindowThreadProcessId(marker, &copy);
    MessageBoxAnswerer closing({IDOK}, IDOK, copy);
    EXPECT_TRUE(DeliverCloseRequest(marker, CloseRequest::CloseWindow));
    // Must come after DeliverCloseRequest has returned. If the library were let go first, the
    // removal could reach readme.txt before it learnt of the request.
    WriteFile(product.Target("regwait.dll.go"), "");
    // The program waited for is the one that was started, not the copy that was stopped, so this
    // also shows that the copy's exit code is passed on.
    EXPECT_EQ(WaitForExit(process, kRunMs), 1602);

    std::vector<SeenBox> asked = question.stop();
    std::vector<SeenBox> told = closing.stop();
    // Silent, neither process may show a message. An ASSERT, because told[0] is read below.
    ASSERT_EQ(told.size(), silent ? 0u : 1u);
    EXPECT_EQ(asked.size(), silent ? 0u : 1u);
    if (!silent) {
      EXPECT_NE(told[0].text.find("was stopped before the end"), std::string::npos) << told[0].text;
    }
    const std::vector<std::string> log = product.Log();
    if (silent) {
      EXPECT_TRUE(Contains(log, "A request to close reached the removal: stopping"));
    }
    EXPECT_TRUE(Contains(log, "Removal ended: stopped before the end"));
    EXPECT_TRUE(Contains(log, "Exit code 1602: stopped by a request to close"));
    // The item after the library is untouched, and the entry stays, so the uninstall can be
    // started again.
    EXPECT_EQ(ReadFile(product.Target("readme.txt")), "notes");
    EXPECT_TRUE(EntryExists());
  }
}

TEST_F(UninstallRunTest, TheStartedProgramReturnsTheRemovalsExitCode) {
  struct Case {
    const char* name;
    const char* arguments;  // the product's /LOG follows
    int exitCode;
    const char* logLine;
  };
  const Case cases[] = {
      // The copy refuses a missing record: the install stays whole, its uninstall
      // program included, and the copy's folder goes at once.
      {"no-record", "/UNINSTALL /S", 1603, "Removal ended: refused; nothing removed"},
      // Another installation holds the machine: nothing is copied or removed.
      {"busy", "/UNINSTALL /S", 1618, "Exit code 1618: another installation or removal"},
      // A refused command line is logged where an uninstall logs by default.
      {"bad-switch", "/UNINSTALL /X /S", 87, "Command line refused: unknown switch /X; nothing removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledProduct product(c.name);
    product.Install();
    const std::string name = c.name;
    if (name == "no-record") {
      // Without desetup.inf the copy has no list of what was installed and must refuse rather than
      // guess.
      ASSERT_TRUE(DeleteFileA(product.Target("desetup.inf").c_str()));
    }
    MachineLock lock;
    std::string why;
    if (name == "busy") {
      // Taken only now, after Install: the installer needs the same lock, and the install itself
      // would be turned away.
      ASSERT_EQ(lock.Take(why), MachineLock::Taken) << why;
    }
    // A log left by an earlier case or test could hold the expected line already; without it, what
    // is read below comes from this run.
    DeleteFileA(DefaultRemovalLog().c_str());

    // The parentheses make " " + LogSwitch() a std::string first; without them, two character
    // pointers would be added, which does not compile.
    Outcome outcome = RunWatched(product.Uninstaller(), c.arguments + (" " + product.LogSwitch()));
    lock.Release();
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_TRUE(outcome.windows.empty()) << *outcome.windows.begin();
    // A refused command line is not followed in part: its /LOG goes unused, and the refusal is
    // looked for in the default log.
    const std::vector<std::string> log =
        name == "bad-switch" ? InstallLogMessages(ReadFile(DefaultRemovalLog())) : product.Log();
    EXPECT_TRUE(Contains(log, c.logLine));
    EXPECT_EQ(ReadFile(product.Target("lnvelox.exe")), "launcher");
    EXPECT_EQ(ReadFile(product.Uninstaller()), ReadFile(SETUP_EXE));
    EXPECT_TRUE(EntryExists());
    // In no case may a copy folder stay behind, whether the copy was made and then refused or the
    // run ended before making one.
    EXPECT_TRUE(NewCopyFolders().empty());
  }
}

TEST_F(UninstallRunTest, ADriveRootInstallIsRefusedWithWhatToRemoveByHand) {
  ScratchFolder scratch("drive-root");
  const std::string log = scratch / "uninstall.log";
  // Both spellings of the root have to end in the same refusal. The first, without the backslash,
  // would mean the current folder of drive C: if it were used as it stands.
  for (const char* folder : {"\"C:\"", "\"C:\\\""}) {
    SCOPED_TRACE(folder);
    // Both rounds log to the same file, so it is deleted first; otherwise the second could pass on
    // the first one's lines.
    DeleteFileA(log.c_str());
    Outcome outcome = RunWatched(SETUP_EXE, std::string("/UNINSTALLFOLDER=") + folder + " /S /LOG=\"" + log + "\"");
    EXPECT_EQ(outcome.exitCode, 1603);
    const std::vector<std::string> lines = InstallLogMessages(ReadFile(log));
    EXPECT_TRUE(Contains(lines, "Nothing removed: the install folder C:\\ ")) << ReadFile(log);
    EXPECT_TRUE(Contains(lines, "An install in the drive root C:\\ keeps its record where other accounts may add and "
                                "replace files, so it is never trusted. Remove by hand: what C:\\desetup.inf lists"));
    EXPECT_TRUE(Contains(lines, "then that record, C:\\uninstall.exe, and the Uninstall entry KVQ on the Web BRISK"));
  }
}

TEST_F(UninstallRunTest, NoToTheQuestionRemovesNothing) {
  InstalledProduct product("declined");
  product.Install();
  PROCESS_INFORMATION process = StartProgram(product.Uninstaller(), "/UNINSTALL " + product.LogSwitch());
  MessageBoxAnswerer answerer({IDNO}, IDNO, process.dwProcessId);
  // A deployment tool reads a declined removal as cancelled, never as removed.
  EXPECT_EQ(WaitForExit(process, kRunMs), 1602);
  std::vector<SeenBox> boxes = answerer.stop();
  // Exactly one message: after the No, no second one may tell the user that nothing was removed.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kTitle);
  EXPECT_EQ(boxes[0].text, "Remove Velox Client and all of its components?");
  EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"&Yes", "&No"}));

  EXPECT_EQ(ReadFile(product.Target("lnvelox.exe")), "launcher");
  EXPECT_TRUE(PathExists(product.Uninstaller()));
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(NewCopyFolders().empty());
  EXPECT_TRUE(Contains(product.Log(), "Exit code 1602: the removal was declined; nothing removed"));
}

// A job run as a service has nobody to answer the question: the uninstall is
// unattended, as with /S, and a refused command line ends with 87 and a log line.
TEST_F(UninstallRunTest, WhereNobodySeesItTheUninstallAsksNothing) {
  const struct {
    const char* name;
    const char* arguments;
    int exitCode;
    std::vector<std::string> logLines;
  } cases[] = {
      {"hidden", "/UNINSTALL",
       0,
       {"Nobody can answer a message here (its window station is not interactive): unattended, as with /S",
        "Removal ended: completed", "Exit code 0: removed"}},
      {"hidden-bad", "/UNINSTALL /NORESTART /X", 87,
       {"its window station is not interactive", "Command line refused: unknown switch /X", "Exit code 87"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledProduct product(c.name);
    product.Install();
    DeleteFileA(DefaultRemovalLog().c_str());
    // Lives to the end of the round, since the station has to exist for as long as the program
    // runs on it.
    HiddenStation station;
    ASSERT_TRUE(station.made());
    PROCESS_INFORMATION process =
        StartProgram(product.Uninstaller(), std::string(c.arguments) + " " + product.LogSwitch(), station.Desktop());
    // A message shown on the hidden station would never be answered; the program would then run
    // out of time and give -1 here instead of the expected code.
    EXPECT_EQ(WaitForExit(process, kRunMs), c.exitCode);
    const std::vector<std::string> log =
        c.exitCode == 87 ? InstallLogMessages(ReadFile(DefaultRemovalLog())) : product.Log();
    for (const std::string& line : c.logLines) EXPECT_TRUE(Contains(log, line)) << line;
    // One check for both outcomes: after exit code 0 the file must be gone, and after 87 it must
    // still be there.
    EXPECT_EQ(PathExists(product.Target("lnvelox.exe")), c.exitCode != 0);
  }
}

TEST_F(UninstallRunTest, YesShowsTheProgressWindowAndThenWhatWasRemoved) {
  InstalledProduct product("confirmed");
  product.Install();
  PROCESS_INFORMATION process = StartProgram(product.Uninstaller(), "/UNINSTALL " + product.LogSwitch());
  MessageBoxAnswerer question({IDYES}, IDCANCEL, process.dwProcessId);
  // The copy is started only after the Yes, so looking for a child process before the question has
  // been answered would use up part of its time for nothing.
  EXPECT_TRUE(question.WaitForCount(1, kRunMs));
  DWORD copy = ChildProcessOf(process.dwProcessId, kRunMs);
  EXPECT_NE(copy, 0u);
  // Ended if the test fails halfway, so that it leaves no removal holding the machine.
  HANDLE copyProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, copy);
  // The progress window stays while the closing message is open.
  HWND window = ui::WaitForDialogWithControl(copy, IDC_STATUS_LINE, kRunMs);
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(ui::GetText(window), kTitle);
  // Made only after the window was found, which is early enough: a closing message that is already
  // open stays until it is answered.
  MessageBoxAnswerer closing({IDOK}, IDOK, copy);
  EXPECT_EQ(WaitForExit(process, kRunMs), 0);

  if (copyProcess != nullptr) {
    // Normally the copy has ended by now, because the started program waits for it. One still
    // running is terminated, so that it does not hold the machine's lock when the next test
    // installs.
    if (WaitForSingleObject(copyProcess, 0) == WAIT_TIMEOUT) TerminateProcess(copyProcess, 255);
    CloseHandle(copyProcess);
  }

  std::vector<SeenBox> boxes = closing.stop();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kTitle);
  EXPECT_EQ(boxes[0].text, "Velox Client and all of its components were removed.");
  EXPECT_FALSE(PathExists(product.Target()));
  EXPECT_FALSE(EntryExists());
}

TEST_F(UninstallRunTest, TheProgressWindowNamesEachItemAndCancelAsksFirst) {
  // As a data file the installer is only mapped for its resources, such as the dialog's template;
  // none of its code runs in the test. The handle is the module RemovalWindow takes them from.
  HMODULE resources = LoadLibraryExA(SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(resources, nullptr);
  CopyText(Context.Title, sizeof Context.Title, kTitle);
  {
    // In a block of its own, so that the window is destroyed before FreeLibrary takes away the
    // module it was made from.
    RemovalWindow view(resources);
    ASSERT_NE(view.window(), nullptr);
    EXPECT_TRUE(IsWindowVisible(view.window()));
    EXPECT_EQ(ui::GetText(view.window()), kTitle);
    view.ShowFile("C:\\Program Files\\Velox\\lnvelox.exe");
    EXPECT_EQ(ui::GetControlText(view.window(), IDC_STATUS_LINE), "Removing C:\\Program Files\\Velox\\lnvelox.exe");
    EXPECT_FALSE(view.StopRequested());

    // Cancel is asked about: No goes on, Yes stops.
    MessageBoxAnswerer answerer({IDNO, IDYES});
    // Posted and not sent, as a click on Cancel would arrive: the command waits in the queue until
    // StopRequested takes it. The question is therefore asked inside that call, and its answer
    // decides what the call returns.
    PostMessageA(view.window(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(view.StopRequested());
    // The No before must not have settled the matter: a second Cancel asks again, and this time
    // the Yes makes StopRequested return true.
    PostMessageA(view.window(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(view.StopRequested());
    std::vector<SeenBox> boxes = answerer.stop();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Are you sure you want to stop the removal?");
    EXPECT_EQ(boxes[1].caption, kTitle);
  }
  FreeLibrary(resources);
}

}  // namespace
