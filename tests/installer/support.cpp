#include "support.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "browsers.h"
#include "context.h"
#include "copy.h"
#include "current_folder.h"
#include "dialog_view.h"
#include "directories.h"
#include "file_table.h"
#include "machine_settings.h"
#include "marker_window.h"
#include "registration.h"
#include "startup.h"
#include "log.h"
#include "permissions.h"
#include "plugin_folders.h"
#include "protected_folders.h"
#include "record.h"
#include "resource.h"
#include "setup_folder.h"
#include "dialog_status.h"
#include "wait.h"
#include "target.h"
#include "trust.h"
#include "ui_driver.h"

struct ProcessStateGuard::Saved {
  InstallContext context;
  std::vector<BrowserRecord> browserList;
  SettingsFileQuestions settingsFileAnswers;
  SettingsFileQuestions setupFileAnswers;
  trust::ObjectFactsReader objectFacts;
  SecurityApi* securityApi;
  std::string currentFolder;
  std::string logPath;
};

ProcessStateGuard::ProcessStateGuard() : saved_(new Saved) {
  saved_->context = Context;
  saved_->browserList = BrowserList;
  saved_->settingsFileAnswers = SettingsFileAnswers;
  saved_->setupFileAnswers = SetupFileAnswers;
  saved_->objectFacts = trust::g_readObjectFacts;
  saved_->securityApi = &ProcessSecurityApi();
  saved_->currentFolder = CurrentFolder();
  saved_->logPath = InstallLogPath();
}

ProcessStateGuard::~ProcessStateGuard() {
  Context = saved_->context;
  BrowserList = saved_->browserList;
  SettingsFileAnswers = saved_->settingsFileAnswers;
  SetupFileAnswers = saved_->setupFileAnswers;
  trust::g_readObjectFacts = saved_->objectFacts;
  // The binding cannot be read back as "none put in"; nullptr gives the process's
  // own, which is put back unless another one was in place before.
  UseSecurityApi(nullptr);
  if (&ProcessSecurityApi() != saved_->securityApi) UseSecurityApi(saved_->securityApi);
  // What the installer learns once per run is learnt afresh, as by a new process:
  // a test's settings file may come back with the identity of an earlier test's,
  // and its shell folders may have been elsewhere.
  ForgetClaimedSettingsFile();
  ForgetProtectedFolders();
  ForgetInstallRecord();
  ForgetFoundFolders();
  // As at the end of a process: the record is let go (the log is, by UseInstallLog),
  // and a search left open would give a later test its sizes.
  CloseInstallRecord();
  CloseSourceSearch();
  UseInstallLog(saved_->logPath.c_str(), false);
  SetCurrentDirectoryA(saved_->currentFolder.c_str());
  // Messages posted to this thread and left are dropped. Asking for them also
  // tells Wine that the thread is not hung: one that has not asked for 5 s is, and
  // a message box it shows next then answers a helper thread's SMTO_ABORTIFHUNG
  // requests with nothing (no caption, no text, no click) until its modal loop runs.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

namespace {

// Holds a ProcessStateGuard from the start of each test to its end: gtest tells
// listeners of a test before the fixture is made and after it is destroyed.
class ProcessStateListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { guard_.reset(new ProcessStateGuard); }
  void OnTestEnd(const ::testing::TestInfo&) override { guard_.reset(); }

 private:
  std::unique_ptr<ProcessStateGuard> guard_;
};

const bool kGuardInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateListener);
  return true;
}();

}  // namespace

namespace {

FileOwner answeredOwner = FileOwner::Administrators;

SettingsFileFacts AnswerWithOwner(const char* path) {
  SettingsFileFacts facts = AskSettingsFile(path);
  facts.owner = answeredOwner;
  return facts;
}

}  // namespace

void AnswerSettingsOwner(FileOwner owner) {
  answeredOwner = owner;
  SettingsFileAnswers = AnswerWithOwner;
}

ScratchFolder::ScratchFolder(const std::string& name) : path_("C:\\velox-tests\\" + name + "\\") {
  RemoveTree(path_);
  MakeFolders(path_);
}

ScratchFolder::~ScratchFolder() {
  SetCurrentDirectoryA("C:\\");
  // The installer keeps its log and record open; either in this folder would keep it
  // from going.
  CloseInstallLog();
  CloseInstallRecord();
  RemoveTree(path_);
}

std::string WindowsFolder() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, sizeof folder);
  return folder;
}

std::string CommonAppDataFolder() {
  char folder[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder);
  std::string result = folder;
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

PROCESS_INFORMATION StartProgram(const std::string& program, const std::string& arguments, const char* desktop) {
  std::string commandLine = "\"" + program + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  std::string folder = program.substr(0, program.find_last_of("\\/") + 1);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::vector<char> desktopName;
  if (desktop != nullptr) {
    desktopName.assign(desktop, desktop + strlen(desktop) + 1);
    startup.lpDesktop = desktopName.data();
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
  }
  return process;
}

HiddenStation::HiddenStation() : station_(CreateWindowStationA("velox-hidden", 0, WINSTA_ALL_ACCESS, nullptr)) {}

HiddenStation::~HiddenStation() {
  if (station_ != nullptr) CloseWindowStation(station_);
}

int WaitForExit(PROCESS_INFORMATION& process, DWORD timeoutMs) {
  int result = -1;
  if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result = static_cast<int>(code);
  } else {
    TerminateProcess(process.hProcess, 255);
    // Gone before the next test: an installer holds the machine-wide lock until then.
    WaitForSingleObject(process.hProcess, 30000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  process.hProcess = process.hThread = nullptr;
  return result;
}

int RunProgram(const std::string& program, const std::string& arguments, DWORD timeoutMs) {
  PROCESS_INFORMATION process = StartProgram(program, arguments);
  return WaitForExit(process, timeoutMs);
}

std::vector<std::string> InstallLogMessages(const std::string& log) {
  std::vector<std::string> messages;
  size_t start = log.find("\r\n\r\n");  // after the date line
  start = start == std::string::npos ? 0 : start + 4;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    messages.push_back(line.size() > 9 ? line.substr(9) : line);
    start = end + 2;
  }
  return messages;
}

FILETIME DayTime(int day) {
  SYSTEMTIME start = {2020, 1, 0, 1, 0, 0, 0, 0};
  FILETIME time;
  SystemTimeToFileTime(&start, &time);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(day) * 24 * 3600 * 10000000ULL;
  time.dwLowDateTime = ticks.LowPart;
  time.dwHighDateTime = ticks.HighPart;
  return time;
}

HWND FindMainDialog(DWORD processId) { return ui::FindDialogWithControl(processId, IDC_TARGET_FOLDER); }

HWND WaitForMarkerWindow(DWORD processId, DWORD timeoutMs) {
  HWND marker = nullptr;
  WaitUntil(
      [&] {
        for (marker = FindWindowExA(nullptr, nullptr, kMarkerClass, nullptr); marker != nullptr;
             marker = FindWindowExA(nullptr, marker, kMarkerClass, nullptr)) {
          DWORD owner = 0;
          GetWindowThreadProcessId(marker, &owner);
          if (processId != 0 ? owner == processId : owner != GetCurrentProcessId()) return true;
        }
        return false;
      },
      timeoutMs, 10);
  return marker;
}

const char* CloseRequestName(CloseRequest request) {
  switch (request) {
    case CloseRequest::CloseWindow:
      return "WM_CLOSE to the marker window";
    case CloseRequest::EndSession:
      return "WM_QUERYENDSESSION to the marker window";
    case CloseRequest::QuitThread:
      break;
  }
  return "WM_QUIT to the marker window's thread";
}

bool DeliverCloseRequest(HWND marker, CloseRequest request) {
  bool delivered = false;
  DWORD_PTR answer = 0;
  switch (request) {
    case CloseRequest::CloseWindow:
      delivered = PostMessageA(marker, WM_CLOSE, 0, 0) != FALSE;
      break;
    case CloseRequest::EndSession:
      delivered = SendMessageTimeoutA(marker, WM_QUERYENDSESSION, 0, 0, SMTO_BLOCK, 10000, &answer) != 0 &&
                  answer == TRUE;
      break;
    case CloseRequest::QuitThread:
      delivered = PostThreadMessageA(GetWindowThreadProcessId(marker, nullptr), WM_QUIT, 0, 0) != FALSE;
      break;
  }
  // A message sent after a posted one comes back once the window's thread has
  // returned to its queue, where the posted one is taken next.
  SendMessageTimeoutA(marker, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer);
  return delivered;
}

SetupPlan ScriptListsPlan() {
  SetupPlan plan;
  plan.registrations = ReadScriptList(Context.SetupScriptPath, "register");
  plan.filesToRecord = ReadScriptList(Context.SetupScriptPath, "FilesToRecord");
  return plan;
}

namespace {

// The view of `dialog` over the state the dialog keeps; no dialog, or one that
// keeps none, gets a fresh state.
class ViewOf {
 public:
  explicit ViewOf(HWND dialog)
      : view_(dialog, DialogStateOf(dialog) != nullptr ? *DialogStateOf(dialog) : own_) {}
  operator InstallView&() { return view_; }

 private:
  DialogState own_;
  DialogView view_;
};

}  // namespace

CopyResult InstallOneFile(HWND dialog, const SetupPlan& plan, const char* source, const FileRecord& record) {
  ViewOf view(dialog);
  return InstallOneFile(view, plan, source, record);
}

CopyResult InstallOneFile(DialogState& state, const SetupPlan& plan, const char* source, const FileRecord& record) {
  DialogView view(nullptr, state);
  return InstallOneFile(view, plan, source, record);
}

CopyResult CopyOneFile(HWND dialog, const char* source, const char* target) {
  ViewOf view(dialog);
  return CopyOneFile(view, ScriptListsPlan(), source, target);
}

void RecordFileLocation(HWND dialog, const char* installedPath) {
  ViewOf view(dialog);
  RecordFileLocation(view, installedPath, ScriptListsPlan().filesToRecord);
}

bool RegisterIfListed(HWND dialog, const char* installedPath) {
  ViewOf view(dialog);
  return RegisterIfListed(view, installedPath, ScriptListsPlan().registrations);
}

bool AcceptTarget(HWND dialog, TargetChain& chain) {
  ViewOf view(dialog);
  return AcceptTarget(view, chain);
}

void MigrateMachineSettings(HWND dialog) {
  ViewOf view(dialog);
  MigrateMachineSettings(view, ScriptListsPlan());
}

void FinishInstall(HWND dialog) {
  DialogState own;
  DialogState* state = DialogStateOf(dialog);
  ShowFinalState(dialog, state != nullptr ? *state : own, Context.InstallOutcome);
  if (MigratesMachineSettings()) MigrateMachineSettings(dialog);
}
