#pragma once

// What the installer tests share: the guard that puts the process back after each
// test, fresh scratch folders on the Windows side and starting the real setup.exe;
// the file helpers come from tests/common (files.h).

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "copy.h"
#include "dialog_state.h"
#include "permissions.h"
#include "plan.h"
#include "target.h"
#include "files.h"

// Everything process-wide that the installer's functions, and tests calling them,
// change: the InstallContext, the directory and file tables,
// the browser list, the settings-file and setup-folder answers, object facts and security
// binding put in for a test, the log's path and the current folder, noted when made and put
// back when destroyed; what the installer keeps between calls (the claimed settings file, the
// protected folders, the script's values, the record's sections,
// the plug-in folder search and the source search) forgotten, and the thread's message queue emptied,
// when destroyed.
//
// One guard is held around every test of the program (support.cpp), from before
// the fixture is made until after it is gone, so that a test may leave any of it
// changed: the tests pass whole, in any order and one at a time alike.
class ProcessStateGuard {
 public:
  ProcessStateGuard();
  ~ProcessStateGuard();
  ProcessStateGuard(const ProcessStateGuard&) = delete;
  ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// A fresh, empty folder C:\velox-tests\<name>\ made for one test and removed with
// everything in it when the test ends. path() ends in a backslash.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + relative; }

 private:
  std::string path_;
};

// Who owns a settings file is the test's to say, since Wine reports the user for
// every file: the installer's questions about settings files get the system's
// answers (links, identity) with this owner, until the test ends.
void AnswerSettingsOwner(FileOwner owner);

std::string WindowsFolder();  // without trailing backslash
std::string CommonAppDataFolder();  // with trailing backslash

// Starts a program with the given command-line arguments and its folder as the
// current folder. The process handle is owned by the caller (CloseHandle).
// `desktop` ("station\\desktop") starts it there instead of on the caller's desktop.
PROCESS_INFORMATION StartProgram(const std::string& program, const std::string& arguments,
                                 const char* desktop = nullptr);
// A window station of its own, which no person sees (as a service's job has one),
// for as long as the holder lives; programs started on Desktop() run there.
class HiddenStation {
 public:
  HiddenStation();
  ~HiddenStation();
  HiddenStation(const HiddenStation&) = delete;
  HiddenStation& operator=(const HiddenStation&) = delete;
  bool made() const { return station_ != nullptr; }
  const char* Desktop() const { return "velox-hidden\\Default"; }

 private:
  HWINSTA station_;
};
// Waits for a started process; returns its exit code, or -1 after `timeoutMs`
// (the process is then terminated).
int WaitForExit(PROCESS_INFORMATION& process, DWORD timeoutMs);
// StartProgram and WaitForExit together.
int RunProgram(const std::string& program, const std::string& arguments, DWORD timeoutMs = 30000);

// The messages of an install log: its lines after the date line, each without its
// "hh:mm:ss " stamp.
std::vector<std::string> InstallLogMessages(const std::string& log);

// Midnight of 2020-01-01 plus `day` days, for file times that order files.
FILETIME DayTime(int day);

// The installer's main dialog in a process, shown or not: the "#32770" window that
// holds the target folder edit. nullptr when there is none.
HWND FindMainDialog(DWORD processId);

// The hidden marker window (marker_window.h) of a running installer: of the process
// `processId`, or of any process but this one when it is 0; nullptr when none
// appears within `timeoutMs`.
HWND WaitForMarkerWindow(DWORD processId, DWORD timeoutMs);

// The ways a request to close reaches a run without a dialog: WM_CLOSE to its
// marker window (taskkill without /F, a deployment tool), the session ending
// (WM_QUERYENDSESSION), and WM_QUIT to the window's thread.
enum class CloseRequest { CloseWindow, EndSession, QuitThread };
const char* CloseRequestName(CloseRequest request);
// Delivers `request` to `marker` and returns once the marker's thread has taken
// it; false when it could not be delivered, or when a session's end was not
// answered yes within ten seconds.
bool DeliverCloseRequest(HWND marker, CloseRequest request);

// The lists the copy's steps look at ([register], [FilesToRecord]) read from the
// current script (Context.SetupScriptPath), as a plan holds them.
SetupPlan ScriptListsPlan();

// The run's steps with the dialog `dialog` (nullptr: none) as their view, and the
// lists they look at read from the current script.
CopyResult InstallOneFile(HWND dialog, const SetupPlan& plan, const char* source, const FileRecord& record);
// The same with a view without a window over `state`, which keeps what the view
// was told (the file's size, for one) for the test to read.
CopyResult InstallOneFile(DialogState& state, const SetupPlan& plan, const char* source, const FileRecord& record);
CopyResult CopyOneFile(HWND dialog, const char* source, const char* target);
void RecordFileLocation(HWND dialog, const char* installedPath);
bool RegisterIfListed(HWND dialog, const char* installedPath);
void MigrateMachineSettings(HWND dialog);
bool AcceptTarget(HWND dialog, TargetChain& chain);
// The dialog's final state, then the machine settings carried over when the title
// asks for it, as the end of a run does.
void FinishInstall(HWND dialog);
