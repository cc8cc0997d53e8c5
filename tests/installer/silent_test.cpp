// Unattended installs (/S) of the real setup.exe: exit codes, the log, what lands
// on disk, and that no window ever shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "handles.h"
#include "machine_lock.h"
#include "message_boxes.h"
#include "command_line.h"
#include "support.h"
#include "wait.h"

namespace {

// The limit for one run and for each wait on a sign from it, in milliseconds.
constexpr DWORD kRunMs = 60000;
// The name of the entry does not follow the script: the media here are titled Velox Client Setup
// and their installs still land under this key.
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";

// A medium in C:\velox-tests\silent-<name>: setup.exe, its script (logging to
// install.log beside the medium) and a few source files.
class SilentMedium {
 public:
  SilentMedium(const std::string& name, const std::string& script) : name_("silent-" + name), scratch_(name_) {
    MakeFolders(scratch_ / "media");
    // The medium gets its own copy of the program, because setup.exe takes its script and source
    // files from the folder it stands in.
    EXPECT_TRUE(CopyFileA(SETUP_EXE, Media("setup.exe").c_str(), FALSE));
    // The caller's text follows while [program] is still open, so it may begin with further keys
    // of that section, as kScript does with version and publisher, before it opens sections of its
    // own.
    WriteFile(Media("setup.inf"), "[program]\r\ntitle=Velox Client Setup\r\nmain=Velox Client\r\n"
                                  "debuglog=..\\velox-tests\\" + name_ + "\\install.log\r\n" + script);
    WriteFile(Media("lnvelox.exe"), "launcher");
    WriteFile(Media("readme.txt"), "notes");
  }

  std::string Media(const std::string& name) const { return scratch_ / ("media\\" + name); }
  std::string Path(const std::string& name) const { return scratch_ / name; }
  // The name is relative to the scratch folder, not to the medium, since the logs are written
  // beside the media folder.
  std::vector<std::string> Log(const std::string& name = "install.log") const {
    return InstallLogMessages(ReadFile(scratch_ / name));
  }

 private:
  // Must stay declared before scratch_: members are initialised in the order of their declaration,
  // and scratch_ is built from name_.
  std::string name_;
  ScratchFolder scratch_;
};

// The ? before the second entry makes its copy a question, which an unattended run answers with
// Yes and logs. Without a /DIR the files go to silent-default, which the fixture clears.
const char kScript[] =
    "version=4.2.1\r\npublisher=Velox Labs\r\n"
    "[directories]\r\napp=velox-tests\\silent-default\r\n[disks]\r\n1=DISK1\r\n"
    "[app]\r\n1=1: lnvelox.exe\r\n2=?1: readme.txt\r\n";

struct Outcome {
  int exitCode = -1;
  std::set<std::string> windows;  // "class 'title'" of every visible top-level window seen
};

// The data points to a pair: the process to look for and the set that takes its windows. Every
// path returns TRUE, because FALSE would end the enumeration before the remaining windows were
// seen.
BOOL CALLBACK NoteVisibleWindow(HWND window, LPARAM data) {
  auto* watch = reinterpret_cast<std::pair<DWORD, std::set<std::string>*>*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Windows of other programs and hidden windows of the run are passed over; an invisible one,
  // such as the marker, is allowed.
  if (owner != watch->first || !IsWindowVisible(window)) return TRUE;
  char className[64] = "";
  char title[128] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  watch->second->insert(std::string(className) + " '" + title + "'");
  return TRUE;
}

// Looks at the process's top-level windows until it ends.
Outcome WatchUntilExit(PROCESS_INFORMATION& process) {
  Outcome outcome;
  std::pair<DWORD, std::set<std::string>*> watch(process.dwProcessId, &outcome.windows);
  DWORD deadline = GetTickCount() + kRunMs;
  // The wait doubles as the pause between two looks, so windows are sampled about every 10 ms and
  // the loop ends as soon as the process does. The set keeps one entry for a window seen many
  // times.
  while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT && GetTickCount() < deadline) {
    EnumWindows(NoteVisibleWindow, reinterpret_cast<LPARAM>(&watch));
  }
  // The waiting is already done, so no further time is given here.
  outcome.exitCode = WaitForExit(process, 0);
  return outcome;
}

Outcome RunSetup(const std::string& setup, const std::string& arguments) {
  PROCESS_INFORMATION process = StartProgram(setup, arguments);
  return WatchUntilExit(process);
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
}

std::string UninstallText(const char* name) {
  char value[MAX_PATH] = "";
  DWORD size = sizeof value;
  // A value that is missing, of another type or too long for the buffer reads as "(none)", which
  // tells it apart from one that is there but empty.
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return "(none)";
  }
  return value;
}

class SilentInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry belongs to the whole machine and outlives the test that installed it, so the next
    // test starts by removing it.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
    RemoveTree("C:\\velox-tests\\silent-default\\");
  }
  void TearDown() override { RemoveTree("C:\\velox-tests\\silent-default\\"); }
};

TEST_F(SilentInstallTest, CommandLinesGiveTheirExitCodeAndLogAndNeverAWindow) {
  SilentMedium medium("switches", kScript);
  // The second script has the same content as the first, so only the log line naming it shows that
  // /SCRIPT was followed.
  WriteFile(medium.Media("other.inf"), ReadFile(medium.Media("setup.inf")));
  const std::string target = medium.Path("Program Files\\Velox Client");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string installedIn;  // where lnvelox.exe must land; empty: nowhere
    std::string logFile;      // relative to the scratch folder
    std::vector<std::string> logLines;
  };
  // With the drive this makes 3 + 250 = 253 characters: an absolute path that is refused for its
  // length, with the same words as a relative one.
  const std::string tooLong = "C:\\" + std::string(250, 'x');
  const Case cases[] = {
      {"/S", 0, "C:\\velox-tests\\silent-default\\", "install.log",
       {"Target folder: C:\\velox-tests\\silent-default\\", "Question: Copy readme.txt", "Answer: Yes",
        "Installation finished complete", "Exit code 0: installed completely"}},
      {"/S /DIR=\"" + target + "\"", 0, target + "\\", "install.log",
       {"Target folder: " + target, "Exit code 0: installed completely"}},
      {"  /s   /dir=" + medium.Path("lower") + "  ", 0, medium.Path("lower\\"), "install.log",
       {"Exit code 0: installed completely"}},
      {"/S /DIR=\"" + target + "\" /LOG=\"" + medium.Path("other log.txt") + "\"", 0, target + "\\", "other log.txt",
       {"Exit code 0: installed completely"}},
      {"/SCRIPT=other.inf /S /DIR=\"" + target + "\"", 0, target + "\\", "install.log",
       {"Setup script: " + medium.Media("other.inf"), "Exit code 0: installed completely"}},
      // Deployment templates add /NORESTART; this installer never restarts anyway.
      {"/S /NORESTART /DIR=" + medium.Path("lower"), 0, medium.Path("lower\\"), "install.log",
       {"Exit code 0: installed completely"}},
      {"/S /?", 0, "", "install.log",
       {"The switches of setup.exe:", "/NORESTART", "Exit code 0: the switches were listed; nothing installed"}},
      {"/HELP /S", 0, "", "install.log", {"Exit code 0: the switches were listed"}},
      {"/S /X", 87, "", "install.log",
       {"Command line refused: unknown switch /X; nothing installed", "Exit code 87"}},
      {"/S /VERYSILENT /NORESTART", 87, "", "install.log", {"unknown switch /VERYSILENT", "Exit code 87"}},
      {"/S /NORESTART /norestart", 87, "", "install.log", {"/NORESTART is given twice"}},
      {"/S /DIR=relative\\folder", 87, "", "install.log", {"/DIR must be an absolute folder"}},
      {"/S /DIR=" + tooLong, 87, "", "install.log", {"/DIR must be an absolute folder"}},
      {"/S /DIR=\"C:\\open quote", 87, "", "install.log", {"Command line refused: unclosed quote"}},
      {"/S /DIR=C:\\a /DIR=C:\\b", 87, "", "install.log", {"/DIR is given twice"}},
      {"/S /SCRIPT=..\\setup.inf", 87, "", "install.log", {"/SCRIPT must name a file in the installer's folder"}},
      {"/S setup.inf", 87, "", "install.log", {"not a switch: setup.inf"}},
      {"/S /SCRIPT=missing.inf /LOG=" + medium.Path("missing.log"), 1603, "", "missing.log",
       {"Exit code 1603: the setup script cannot be used; nothing installed"}},
      // A target is what its name resolves to, and never a drive root or a folder
      // of the system.
      {"/S /DIR=C:\\ProgramData\\.", 87, "", "install.log",
       {"Command line refused: /DIR=C:\\ProgramData\\. is a system folder", "Exit code 87"}},
      {"/S /DIR=\"C:\\Program Files\\..\\users\"", 87, "", "install.log",
       {"Command line refused: /DIR=C:\\Program Files\\..\\users is a system folder"}},
      {"/S /DIR=C:\\", 87, "", "install.log", {"Command line refused: /DIR=C:\\ is a drive root"}},
      {"/S /DIR=\\\\.\\C:\\velox-tests", 87, "", "install.log", {"is a network or device path"}},
      {"/S /DIR=\\\\server\\share\\Velox", 87, "", "install.log", {"is a network or device path"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The cases share their targets, so all of them are cleared first: a file left by the case
    // before would otherwise pass for an installed one, or for one that a refused run had written.
    RemoveTree(target + "\\");
    RemoveTree(medium.Path("lower\\"));
    RemoveTree("C:\\velox-tests\\silent-default\\");
    // Lines of an earlier run with the same log would satisfy the search below.
    DeleteFileA(medium.Path(c.logFile).c_str());
    Outcome outcome = RunSetup(medium.Media("setup.exe"), c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    // The first window is named only when the check fails, and then the set is not empty, so
    // reading its beginning is valid.
    EXPECT_TRUE(outcome.windows.empty()) << *outcome.windows.begin();
    std::vector<std::string> log = medium.Log(c.logFile);
    for (const std::string& line : c.logLines) EXPECT_TRUE(Contains(log, line)) << line;
    if (c.installedIn.empty()) {
      EXPECT_FALSE(PathExists(target));
      EXPECT_FALSE(PathExists("C:\\velox-tests\\silent-default"));
      // These are the folders that refused command lines point at or lie above, so a run that went
      // on in spite of its refusal would leave its launcher or its desetup.inf in one of them.
      for (const char* system : {"C:\\", "C:\\ProgramData\\", "C:\\users\\", "C:\\velox-tests\\"}) {
        EXPECT_FALSE(PathExists(std::string(system) + "lnvelox.exe")) << system;
        EXPECT_FALSE(PathExists(std::string(system) + "desetup.inf")) << system;
      }
    } else {
      // The contents are those the medium's constructor wrote, so the right file has arrived and
      // not merely one of that name.
      EXPECT_EQ(ReadFile(c.installedIn + "lnvelox.exe"), "launcher");
      EXPECT_EQ(ReadFile(c.installedIn + "readme.txt"), "notes");
    }
  }
}

TEST_F(SilentInstallTest, TheUninstallEntryCarriesTheDetectionValues) {
  SilentMedium medium("detection", kScript);
  const std::string target = medium.Path("Velox");
  // The folder is given without its closing backslash, and the entry below must carry it with one.
  ASSERT_EQ(RunSetup(medium.Media("setup.exe"), "/S /DIR=" + target).exitCode, 0);
  EXPECT_EQ(UninstallText("DisplayName"), "KVQ on the Web BRISK");
  EXPECT_EQ(UninstallText("DisplayVersion"), "4.2.1");
  EXPECT_EQ(UninstallText("Publisher"), "Velox Labs");
  EXPECT_EQ(UninstallText("InstallLocation"), target + "\\");
  DWORD size = 0;
  DWORD length = sizeof size;
  EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize", RRF_RT_REG_DWORD, nullptr, &size,
                         &length),
            ERROR_SUCCESS);
  // The launcher text has 8 bytes and the notes have 5.
  EXPECT_EQ(size, 1u);  // 13 bytes, rounded up to a KiB

  // A script without the two keys writes neither.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
  // Cutting kScript at [directories] drops the version and publisher lines in front of it and
  // keeps the rest. The old entry was deleted first, since its values would otherwise still be
  // found.
  SilentMedium plain("detection-plain", std::string(kScript).substr(std::string(kScript).find("[directories]")));
  ASSERT_EQ(RunSetup(plain.Media("setup.exe"), "/S /DIR=" + target).exitCode, 0);
  EXPECT_EQ(UninstallText("DisplayVersion"), "(none)");
  EXPECT_EQ(UninstallText("Publisher"), "(none)");
}

TEST_F(SilentInstallTest, FaultsEndInTheirExitCodeWithTheReasonLoggedAndNoWindow) {
  struct Case {
    const char* name;
    std::string script;
    int exitCode;
    std::vector<std::string> logLines;
  };
  // Shared by the cases, so that what differs between them is the fault and not the list of files.
  const std::string files = "[disks]\r\n1=DISK1\r\n[app]\r\n1=1: lnvelox.exe\r\n2=1: readme.txt\r\n";
  const Case cases[] = {
      // A file stands where the target folder must be made.
      {"blocked", "[directories]\r\napp=x\r\n" + files, 1603,
       {"Message: ", "Exit code 1603: the target folder could not be made; nothing installed"}},
      // The source is held open by another program: retried, then left out.
      {"source", "[directories]\r\napp=x\r\n" + files, 1603,
       {"Retrying ", "(3 of 3)", "Skipping ", "Installation finished with serious problems", "Exit code 1603"}},
      // The old target file is held open: it cannot be replaced.
      {"inuse", "[directories]\r\napp=x\r\n" + files, 1603,
       {"Copy fail 2", "Skipping ", "Installation finished with problems", "Exit code 1603"}},
      // The medium lacks files its script lists, by name or by wildcard: what is
      // there is installed, and the run does not end as complete.
      {"missing", "[directories]\r\napp=x\r\nruntime=jre\r\n" + files + "3=1: notes\\*.txt\r\n"
           "[runtime]\r\n1=1: jre\\bin\\client\\*.*\r\n", 1603,
       {"No file on the medium matches " + std::string("C:\\velox-tests\\silent-fault-missing\\media\\notes\\*.txt"),
        "No file on the medium matches C:\\velox-tests\\silent-fault-missing\\media\\jre\\bin\\client\\*.*",
        "Installation finished with problems", "Exit code 1603: installed with problems"}},
      {"broken", "[program]\r\n" + files, 1603,
       {"Message: ", "Exit code 1603: the setup script cannot be used; nothing installed"}},
      // The existing target holds a file with a second name elsewhere: whoever can
      // change the other name changes what is installed.
      {"linked", "[directories]\r\napp=x\r\n" + files, 1603,
       {"readme.txt: it is a link or has more than one name", "Message: Setup cannot install into this folder",
        "Exit code 1603: the target folder could not be made; nothing installed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name becomes part of the folder: the case missing works in silent-fault-missing,
    // a path its expected log lines spell out. A change to the prefix has to be made there too.
    SilentMedium medium(std::string("fault-") + c.name, c.script);
    const std::string target = medium.Path("target\\");
    HANDLE held = INVALID_HANDLE_VALUE;
    std::string name = c.name;
    // The path has no closing backslash here, so a plain file takes the very name that the target
    // folder needs.
    if (name == "blocked") WriteFile(medium.Path("target"), "a file");
    if (name == "source") {
      // Opened with share mode 0, the source cannot be read by anyone else. The handle stays open
      // through the whole run, so all three attempts fail.
      held = CreateFileA(medium.Media("lnvelox.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (name == "inuse") {
      MakeFolders(target);
      WriteFile(target + "readme.txt", "old notes");
      // The same hold on a file that is already installed: the new copy cannot take its place
      // while the handle is open.
      held = CreateFileA((target + "readme.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (name == "linked") {
      MakeFolders(target);
      WriteFile(medium.Path("elsewhere.txt"), "someone else's");
      // Both names now lead to one file, so writing to readme.txt in the target would change
      // elsewhere.txt as well.
      ASSERT_TRUE(CreateHardLinkA((target + "readme.txt").c_str(), medium.Path("elsewhere.txt").c_str(), nullptr));
    }
    if (name == "source" || name == "inuse") {
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    Outcome outcome = RunSetup(medium.Media("setup.exe"), "/S /DIR=" + target);
    // Released only after the run has ended, so that the fault lasts to its end, and before the
    // checks below, which read the held file again.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_TRUE(outcome.windows.empty()) << *outcome.windows.begin();
    std::vector<std::string> log = medium.Log();
    for (const std::string& line : c.logLines) EXPECT_TRUE(Contains(log, line)) << line;
    // These faults are found before anything is copied, so there is no launcher to roll back.
    if (name == "blocked" || name == "broken" || name == "linked") {
      EXPECT_FALSE(PathExists(target + "lnvelox.exe"));
    }
    // What a failed run copied is rolled back: a first install leaves no folder.
    if (name == "missing") {
      EXPECT_FALSE(PathExists(target));
      EXPECT_TRUE(Contains(log, "Removed " + target + "lnvelox.exe, which this run made"));
      // The file that was on the medium had been copied, so both phrases for success must be
      // absent and not just the right one present.
      EXPECT_FALSE(Contains(log, "installed completely"));
      EXPECT_FALSE(Contains(log, "finished complete"));
    }
    if (name == "source") {
      EXPECT_FALSE(PathExists(target));
    }
    if (name == "linked") {
      // The other name's content is untouched, and no record was started in a folder that was
      // refused.
      EXPECT_EQ(ReadFile(target + "readme.txt"), "someone else's");
      EXPECT_FALSE(PathExists(target + "desetup.inf"));
    }
    // The folder was there before the run: it stays, with what it held.
    if (name == "inuse") {
      EXPECT_FALSE(PathExists(target + "lnvelox.exe"));
      EXPECT_EQ(ReadFile(target + "readme.txt"), "old notes");
    }
  }
}

TEST_F(SilentInstallTest, OfTwoRunsAtOnceOneInstallsAndTheOtherReturns1618) {
  // The first run is held inside its first file's registration (regwait.dll), in
  // the middle of its copy, until the second has ended: however slow the machine,
  // the second starts while the first holds the lock.
  const std::string libraries = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/";
  const int files = 40;
  SilentMedium medium("twice", "[directories]\r\napp=x\r\n[disks]\r\n1=DISK1\r\n"
                               "[app]\r\n1=1: regwait.dll\r\n2=1: files\\*.*\r\n[register]\r\n1=regwait.dll\r\n");
  // The library comes from the test build, beside the folder of the test program; without it there
  // is nothing to hold the first run.
  ASSERT_TRUE(CopyFileA((libraries + "regwait.dll").c_str(), medium.Media("regwait.dll").c_str(), FALSE));
  MakeFolders(medium.Media("files"));
  for (int i = 0; i < files; ++i) {
    WriteFile(medium.Media("files\\f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
  }
  const std::string target = medium.Path("target\\");

  PROCESS_INFORMATION first = StartProgram(medium.Media("setup.exe"), "/S /DIR=" + target);
  // The library writes its .calls file on being called, so this text means the first run is inside
  // the registration and holds the lock. A failed wait does not end the test here: the lines below
  // still have to let the first run go.
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(target + "regwait.dll.calls") == "DllRegisterServer\n"; }, kRunMs, 10));
  // Runs from start to end while the first is held, into the same target.
  Outcome second = RunSetup(medium.Media("setup.exe"), "/S /DIR=" + target);
  // The library waits for this file. It is written only after the second run has ended; any
  // earlier, the first could finish and release the lock in time for the second to install.
  WriteFile(target + "regwait.dll.go", "");
  Outcome firstOutcome = WatchUntilExit(first);

  EXPECT_EQ(second.exitCode, 1618);
  EXPECT_EQ(firstOutcome.exitCode, 0);
  EXPECT_TRUE(second.windows.empty());
  EXPECT_TRUE(firstOutcome.windows.empty());
  std::vector<std::string> log = medium.Log();
  // Both runs used the same medium and so the same log: the refusal and the success stand in one
  // file.
  EXPECT_TRUE(Contains(log, "Exit code 1618: another installation of this product is running"));
  EXPECT_TRUE(Contains(log, "Exit code 0: installed completely"));
  for (int i = 0; i < files; ++i) {
    ASSERT_EQ(ReadFile(target + "f" + std::to_string(i) + ".txt"), "file " + std::to_string(i)) << i;
  }
  // The record lists every file once (the library and the files): the second run
  // wrote nothing into it.
  const int listed = files + 1;
  // The record numbers its files from 1: the library and 40 texts make 41, so entry 41 must exist
  // and entry 42 must not.
  char value[MAX_PATH] = "";
  GetPrivateProfileStringA("Files", std::to_string(listed).c_str(), "", value, sizeof value,
                           (target + "desetup.inf").c_str());
  EXPECT_NE(std::string(value), "");
  GetPrivateProfileStringA("Files", std::to_string(listed + 1).c_str(), "", value, sizeof value,
                           (target + "desetup.inf").c_str());
  EXPECT_EQ(std::string(value), "");
}

TEST_F(SilentInstallTest, OnlyTheMachineLockKeepsARunOutNotTheNameAnyProcessMayHold) {
  const struct {
    const char* name;
    int exitCode;
    const char* logLine;
  } cases[] = {
      {"old-name", 0, "Exit code 0: installed completely"},
      {"lock", 1618, "Exit code 1618: another installation of this product is running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SilentMedium medium(c.name, kScript);
    const std::string target = medium.Path("target\\");
    const std::string name = c.name;
    // The global name every earlier version locked by: any process may create it.
    UniqueObject oldName(name == "old-name" ? CreateMutexA(nullptr, TRUE, "Global\\QBX Installer running") : nullptr);
    // Lives to the end of the round, so a lock taken below is still held while setup runs.
    MachineLock lock;
    std::string why;
    if (name == "lock") {
      ASSERT_EQ(lock.Take(why), MachineLock::Taken) << why;
    }
    Outcome outcome = RunSetup(medium.Media("setup.exe"), "/S /DIR=" + target);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_TRUE(Contains(medium.Log(), c.logLine));
    // Exit code 0 and an installed launcher go together: the run that was kept out must leave
    // nothing in the target.
    EXPECT_EQ(PathExists(target + "lnvelox.exe"), c.exitCode == 0);
  }
}

// A request to close, in each of the ways one comes, stops the run between two
// files with 1602. The run is held inside the first file's registration
// (regwait.dll) until the request has been taken, so that it cannot end first;
// the marker answers a session's end while the work is held.
TEST_F(SilentInstallTest, ARequestToCloseStopsTheRunWith1602) {
  const std::string libraries = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/";
  for (CloseRequest request : {CloseRequest::CloseWindow, CloseRequest::EndSession, CloseRequest::QuitThread}) {
    SCOPED_TRACE(CloseRequestName(request));
    // The number of the request goes into the folder's name, so each round has its own medium,
    // target and log.
    SilentMedium medium("close-" + std::to_string(static_cast<int>(request)),
                        "[directories]\r\napp=x\r\n[disks]\r\n1=DISK1\r\n"
                        "[app]\r\n1=1: regwait.dll\r\n2=1: readme.txt\r\n[register]\r\n1=regwait.dll\r\n");
    ASSERT_TRUE(CopyFileA((libraries + "regwait.dll").c_str(), medium.Media("regwait.dll").c_str(), FALSE));
    const std::string target = medium.Path("target\\");
    PROCESS_INFORMATION process = StartProgram(medium.Media("setup.exe"), "/S /DIR=" + target);
    // As in the test of two runs, the .calls file shows that the run has reached the registration
    // of its first file and waits there.
    const bool held = WaitUntil([&] { return ReadFile(target + "regwait.dll.calls") == "DllRegisterServer\n"; },
                                kRunMs, 10);
    // Looked for only when the run is known to be held; otherwise a failed start would cost a
    // second full wait.
    HWND marker = held ? WaitForMarkerWindow(process.dwProcessId, kRunMs) : nullptr;
    EXPECT_TRUE(held);
    EXPECT_NE(marker, nullptr);
    if (marker != nullptr) {
      // Delivered before the go file below is written, so the run learns of the request while
      // readme.txt is still to be copied.
      EXPECT_TRUE(DeliverCloseRequest(marker, request));
    }
    // Written even when no marker was found, so that a failed check does not leave setup.exe
    // waiting in the library.
    WriteFile(target + "regwait.dll.go", "");
    Outcome outcome = WatchUntilExit(process);

    EXPECT_EQ(outcome.exitCode, 1602);
    EXPECT_TRUE(outcome.windows.empty()) << *outcome.windows.begin();
    const std::vector<std::string> log = medium.Log();
    for (const char* line : {"A request to close reached the installation: stopping",
                             "Installation stopped before the end", "Exit code 1602: stopped by a request to close"}) {
      EXPECT_TRUE(Contains(log, line)) << line;
    }
    // readme.txt comes second in the script, so its absence shows that the stop was heeded before
    // the install was complete.
    EXPECT_FALSE(PathExists(target + "readme.txt"));
  }
}

// A person starts setup.exe with switches that are not an unattended install: a
// box tells them, and the exit code is what a deployment tool would get.
TEST_F(SilentInstallTest, APersonIsToldTheSwitchesOrTheMistakeInABox) {
  SilentMedium medium("person", kScript);
  struct Case {
    const char* arguments;
    int exitCode;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"/?", 0, {"Setup knows these switches:", "/S\t", "/DIR=folder", "/NORESTART", "/UNINSTALL", "/HELP"}},
      {"/help", 0, {"Setup knows these switches:"}},
      {"/VERYSILENT /NORESTART", 87, {"Setup cannot use its command line: unknown switch /VERYSILENT"}},
      {"/DIR=C:\\x", 87, {"/DIR and /LOG are switches of an unattended install (/S)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    PROCESS_INFORMATION process = StartProgram(medium.Media("setup.exe"), c.arguments);
    // Presses OK in the message boxes of this process and notes their text. Without an answer the
    // run would wait on its box until the time limit.
    MessageBoxAnswerer answerer({}, IDOK, process.dwProcessId);
    EXPECT_EQ(WaitForExit(process, kRunMs), c.exitCode);
    std::vector<SeenBox> boxes = answerer.stop();
    // Exactly one box, asserted because the checks below read the first element.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Setup");
    for (const std::string& text : c.said) EXPECT_NE(boxes[0].text.find(text), std::string::npos) << boxes[0].text;
    EXPECT_FALSE(PathExists("C:\\velox-tests\\silent-default"));
  }
}

// setup.exe started where no person sees it, as a service's job is.
Outcome RunOnHiddenStation(const std::string& setup, const std::string& arguments) {
  // The station must outlive the process whose desktop lies in it. The object is destroyed only on
  // return, after the run has been watched to its end.
  HiddenStation station;
  EXPECT_TRUE(station.made());
  // The desktop's name is handed over at the start, so setup.exe itself runs on the hidden station
  // while the test stays where it is.
  PROCESS_INFORMATION process = StartProgram(setup, arguments, station.Desktop());
  return WatchUntilExit(process);
}

TEST_F(SilentInstallTest, OnAStationNobodySeesEveryRunIsUnattended) {
  SilentMedium medium("hidden", kScript);
  struct Case {
    const char* arguments;
    int exitCode;
    bool installed;
    std::vector<std::string> logLines;
  };
  // None of these command lines contains /S. The empty one installs as if it did, and /? lists the
  // switches in the log, where a person would get a box.
  const Case cases[] = {
      {"", 0, true,
       {"Nobody can answer a message here (its window station is not interactive): unattended, as with /S",
        "Answer: Yes", "Exit code 0: installed completely"}},
      {"/NORESTART", 0, true, {"Exit code 0: installed completely"}},
      {"/VERYSILENT /NORESTART", 87, false,
       {"its window station is not interactive", "Command line refused: unknown switch /VERYSILENT",
        "Exit code 87"}},
      {"/?", 0, false, {"The switches of setup.exe:", "Exit code 0: the switches were listed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    RemoveTree("C:\\velox-tests\\silent-default\\");
    // Each case reads the log afresh, so lines of the one before must not be in it.
    DeleteFileA(medium.Path("install.log").c_str());
    Outcome outcome = RunOnHiddenStation(medium.Media("setup.exe"), c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_TRUE(outcome.windows.empty()) << *outcome.windows.begin();
    const std::vector<std::string> log = medium.Log();
    for (const std::string& line : c.logLines) EXPECT_TRUE(Contains(log, line)) << line;
    EXPECT_EQ(PathExists("C:\\velox-tests\\silent-default\\lnvelox.exe"), c.installed);
  }
}

TEST(WhoIsThereTest, ServiceAccountsAndHiddenStationsHaveNobodyToAnswer) {
  // True marks the accounts that services run under. The others are groups, and belonging to one
  // of them does not mean that nobody is there.
  const std::pair<WELL_KNOWN_SID_TYPE, bool> accounts[] = {
      {WinLocalSystemSid, true},         {WinLocalServiceSid, true},         {WinNetworkServiceSid, true},
      {WinBuiltinAdministratorsSid, false}, {WinBuiltinUsersSid, false}, {WinInteractiveSid, false},
  };
  for (const auto& account : accounts) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    // The call overwrites the size with the length it used, so it is set again for each account.
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(account.first, nullptr, sid, &size));
    EXPECT_EQ(IsServiceAccount(sid), account.second) << account.first;
  }
  // Wine runs the tests as the user on the visible station.
  EXPECT_EQ(LookWhoIsThere(), Presence::Person);
  EXPECT_TRUE(IsInteractiveStation(GetProcessWindowStation()));
  // A station made by a program is not the interactive one, whatever its name, so it serves as the
  // counterexample to the station checked above.
  HWINSTA hidden = CreateWindowStationA("velox-hidden-probe", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(IsInteractiveStation(hidden));
  CloseWindowStation(hidden);
}

TEST(WhoIsThereTest, NobodyThereMakesEveryCommandLineUnattended) {
  struct Case {
    const char* commandLine;
    Presence presence;
    bool silent;
    std::string script;
    std::string error;  // the beginning of the refusal; empty: accepted
    std::string because;
  };
  const std::string service = "it runs as a service account";
  const std::string hidden = "its window station is not interactive";
  const Case cases[] = {
      {"", Presence::Person, false, "", "", ""},
      {"/NORESTART", Presence::Person, false, "", "", ""},
      {"", Presence::ServiceAccount, true, "", "", service},
      {"custom.inf", Presence::HiddenStation, true, "custom.inf", "", hidden},
      {"..\\other.inf", Presence::ServiceAccount, true, "..\\other.inf", "the setup script must be a file", service},
      {"/VERYSILENT /NORESTART", Presence::ServiceAccount, true, "", "unknown switch /VERYSILENT", service},
      {"/DIR=C:\\Velox /NORESTART", Presence::HiddenStation, true, "", "", hidden},
      {"/UNINSTALL", Presence::ServiceAccount, true, "", "", service},
      {"/S", Presence::ServiceAccount, true, "", "", service},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + " / " + std::to_string(static_cast<int>(c.presence)));
    // The presence is passed in, so the rules for service accounts and hidden stations can be
    // checked from an ordinary session.
    SetupSwitches switches = ReadCommandLine(c.commandLine, c.presence);
    EXPECT_EQ(switches.silent, c.silent);
    EXPECT_EQ(switches.script, c.script);
    // Only the beginning is compared, cut to the expected length. An empty expectation matches any
    // error in this way, so the next check is needed to require that there is none.
    EXPECT_EQ(switches.error.substr(0, c.error.size()), c.error) << switches.error;
    EXPECT_EQ(switches.error.empty(), c.error.empty()) << switches.error;
    // The reason follows from the presence and not from the switches: with /S on a service account
    // it is filled in all the same.
    EXPECT_EQ(switches.unattendedBecause, c.because);
  }
  // The seam every run asks; tests put in their own answer.
  PresenceProbe before = SetPresenceProbe([] { return Presence::HiddenStation; });
  EXPECT_EQ(WhoIsThere(), Presence::HiddenStation);
  // The probe is shared by the whole process, so the one that was replaced goes back before the
  // test ends; the last check shows that it is in force again.
  SetPresenceProbe(before);
  EXPECT_EQ(WhoIsThere(), Presence::Person);
}

}  // namespace

namespace {

// A user who makes the installer's own folder's name first, here as a plain file
// (Wine shows no other owner), keeps no run out: it goes aside as it was.
TEST_F(SilentInstallTest, ANameAUserMadeFirstInProgramDataGoesAsideAndTheRunInstalls) {
  const std::string planted = CommonAppDataFolder() + "Velox Setup";
  // Earlier runs leave a real folder of this name, and it has to go before a plain file can take
  // its place.
  RemoveTree(planted + "\\");
  WriteFile(planted, "planted");
  SilentMedium medium("planted-folder", kScript);
  const std::string target = medium.Path("target\\");
  Outcome outcome = RunSetup(medium.Media("setup.exe"), "/S /DIR=" + target);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(PathExists(target + "lnvelox.exe"));
  // Said first, before the run's own lines.
  const std::vector<std::string> log = medium.Log();
  // The first line is read below, so an empty log must end the test here.
  ASSERT_FALSE(log.empty());
  // Position 0 means that the line begins with this text; merely containing it would not do.
  EXPECT_EQ(log[0].find("Moved " + planted + " aside as " + planted + ".untrusted-"), 0u) << log[0];
  EXPECT_NE(log[0].find("(it is no folder)"), std::string::npos) << log[0];
  // The path starts 4 characters after the first " as ", which the word aside does not match as no
  // blank follows its "as". Its length is that of the planted name plus 27: 11 for ".untrusted-"
  // and 16 for the ending that makes the name its own.
  const std::string aside = log[0].substr(log[0].find(" as ") + 4, planted.size() + 27);
  EXPECT_EQ(ReadFile(aside), "planted");
  EXPECT_TRUE(DeleteFileA(aside.c_str()));
  // The run made a proper folder under the name, so both it and the file set aside are removed for
  // the tests that follow.
  RemoveTree(planted + "\\");
}

}  // namespace
