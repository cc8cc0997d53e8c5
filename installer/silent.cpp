#include "silent.h"

#include <cstring>

#include "browsers.h"
#include "context.h"
#include "directories.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "resource.h"
#include "run.h"
#include "startup.h"
#include "texts.h"
#include "view.h"

namespace {

// A failed file is tried this many times more, this far apart, before it is left
// out as Skip File would leave it.
constexpr int kRetries = 3;
constexpr DWORD kRetryWaitMs = 500;
// How often the run looks for a request to close.
constexpr DWORD kLookEveryMs = 30;

// Held for the whole run: a second silent run on the machine finds it taken.
const char kRunningMutex[] = "Global\\QBX Installer running";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return _strnicmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// A drive path ("C:\...") or a network path ("\\server\share\...").
bool IsAbsolute(const std::string& path) {
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && path[2] == '\\') {
    return true;
  }
  return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
}

bool HasPathWildcards(const std::string& path) { return path.find_first_of("*?\"<>|/") != std::string::npos; }

// One line in the log for a text that may span several.
std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

const char* OutcomeName(InstallOutcomeValue outcome) {
  switch (outcome) {
    case Clean:
      return "complete";
    case Problems:
      return "with problems";
    case Serious:
      break;
  }
  return "with serious problems";
}

class SilentView : public InstallView {
 public:
  void CreatingFolders(const char* targetFolder) override { InstallLogFormat("Making folders in %s", targetFolder); }
  void CopyStarting() override {}
  void FileSize(int64_t) override {}
  void ShowFile(const char*) override {}
  void FileDone(bool) override {}

  // No one can press Cancel; a request to close (WM_CLOSE to the marker window,
  // WM_QUIT to the thread, the session ending) stops the run between files.
  bool StopRequested() override {
    // Each look at the queue is a round trip to the system; at most one every few
    // milliseconds keeps small files cheap, and a request to close still stops the
    // run between two files.
    const DWORD now = GetTickCount();
    if (!stop_ && looked_ && now - lastLook_ < kLookEveryMs) return false;
    looked_ = true;
    lastLook_ = now;
    MSG message;
    while (!stop_ && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT || message.message == WM_CLOSE || message.message == WM_ENDSESSION) {
        stop_ = true;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (stop_) InstallLog("A request to close reached the installation: stopping");
    return stop_;
  }

  FileChoice AskAfterFailure(const char* source) override {
    if (failedSource_ != source) {
      failedSource_ = source;
      retries_ = 0;
    }
    if (retries_ < kRetries) {
      ++retries_;
      InstallLogFormat("Retrying %s (%d of %d)", source, retries_, kRetries);
      Sleep(kRetryWaitMs);
      return FileChoice::Retry;
    }
    InstallLogFormat("Skipping %s after %d retries", source, kRetries);
    failedSource_.clear();
    return FileChoice::Skip;
  }

  // Overwriting a folder that holds files, and copying a file the script asks about,
  // are both answered yes: an unattended install installs what the script lists.
  ViewAnswer Ask(const char* question, bool) override {
    InstallLogFormat("Question: %s Answer: Yes", OneLine(question).c_str());
    return ViewAnswer::Yes;
  }

  void Notice(const char* text, NoticeStyle) override { InstallLogFormat("Message: %s", OneLine(text).c_str()); }

  void Finished(InstallOutcomeValue outcome) override {
    InstallLogFormat("Installation finished %s", OutcomeName(outcome));
  }

  void Stopped() override { InstallLog("Installation stopped before the end"); }

 private:
  bool stop_ = false;
  bool looked_ = false;
  DWORD lastLook_ = 0;
  std::string failedSource_;
  int retries_ = 0;
};

// The marker that an interactive start looks for; it lets a request to close reach
// the run as a message, and is never shown.
LRESULT CALLBACK SilentMarkerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE || message == WM_QUERYENDSESSION) {
    PostQuitMessage(0);
    return message == WM_QUERYENDSESSION ? TRUE : 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The log named by /LOG, else by the script; `fresh` deletes what an earlier run left.
void OpenLog(const SetupSwitches& switches, bool fresh) {
  if (!switches.log.empty() && switches.error.empty()) {
    UseInstallLog(switches.log.c_str(), fresh);
  } else {
    StartInstallLogAt(Context.SetupScriptPath, fresh);
  }
}

int Exit(int code, const char* why) {
  InstallLogFormat("Exit code %d: %s", code, why);
  return code;
}

bool SetFolderValue(std::string& target, const std::string& value, const char* name, std::string& error) {
  if (!target.empty()) {
    error = std::string("/") + name + " is given twice";
    return false;
  }
  if (value.empty()) {
    error = std::string("/") + name + " has no value";
    return false;
  }
  target = value;
  return true;
}

}  // namespace

bool HasSwitches(const char* commandLine) {
  if (commandLine == nullptr) return false;
  while (IsBlank(*commandLine)) ++commandLine;
  return *commandLine == '/';
}

SetupSwitches ParseSwitches(const char* commandLine) {
  SetupSwitches switches;
  bool seenSilent = false;
  const char* at = commandLine != nullptr ? commandLine : "";
  for (;;) {
    while (IsBlank(*at)) ++at;
    if (*at == '\0') break;
    const char* start = at;
    std::string word;
    // Up to a blank outside quotes; the quotes themselves are not part of the value.
    bool quoted = false;
    for (; *at != '\0' && (quoted || !IsBlank(*at)); ++at) {
      if (*at == '"') {
        quoted = !quoted;
      } else {
        word += *at;
      }
    }
    std::string given(start, static_cast<size_t>(at - start));
    if (quoted) {
      switches.error = "unclosed quote in " + given;
      return switches;
    }
    if (word.empty() || word[0] != '/') {
      switches.error = "not a switch: " + given;
      return switches;
    }
    if (_stricmp(word.c_str(), "/S") == 0) {
      if (seenSilent) {
        switches.error = "/S is given twice";
        return switches;
      }
      seenSilent = switches.silent = true;
    } else if (StartsWithNoCase(word, "/DIR=")) {
      if (!SetFolderValue(switches.folder, word.substr(5), "DIR", switches.error)) return switches;
    } else if (StartsWithNoCase(word, "/LOG=")) {
      if (!SetFolderValue(switches.log, word.substr(5), "LOG", switches.error)) return switches;
    } else if (StartsWithNoCase(word, "/SCRIPT=")) {
      if (!SetFolderValue(switches.script, word.substr(8), "SCRIPT", switches.error)) return switches;
    } else {
      switches.error = "unknown switch " + given;
      return switches;
    }
  }
  // The target folder gets a backslash and then the files' names: a folder that
  // leaves no room for them is refused here rather than cut later.
  if (!switches.folder.empty() &&
      (!IsAbsolute(switches.folder) || HasPathWildcards(switches.folder) || switches.folder.size() > MAX_PATH - 14)) {
    switches.error = "/DIR must be an absolute folder of at most " + std::to_string(MAX_PATH - 14) +
                     " characters: " + switches.folder;
  } else if (!switches.log.empty() &&
             (!IsAbsolute(switches.log) || HasPathWildcards(switches.log) || switches.log.size() >= MAX_PATH)) {
    switches.error = "/LOG must be an absolute file path shorter than " + std::to_string(MAX_PATH) +
                     " characters: " + switches.log;
  } else if (!switches.script.empty() && (switches.script.find_first_of("\\/:*?\"<>|") != std::string::npos ||
                                          switches.script == "." || switches.script == "..")) {
    switches.error = "/SCRIPT must name a file in the installer's folder: " + switches.script;
  }
  return switches;
}

int RunSilentInstaller(HINSTANCE instance, const char* commandLine, const SetupSwitches& switches) {
  Context.Instance = instance;
  Context.silent = true;
  GetModuleFileNameA(instance, Context.ModulePath, sizeof Context.ModulePath);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  InitializePaths(Context.ModulePath, switches.error.empty() ? switches.script.c_str() : "");

  if (!switches.error.empty()) {
    // Added to, not started afresh: another run may be writing the same log.
    OpenLog(switches, false);
    InstallLogFormat("Command line refused: %s; nothing installed", switches.error.c_str());
    return Exit(kExitBadSwitch, "unknown or malformed switch");
  }

  UniqueObject running(CreateMutexA(nullptr, TRUE, kRunningMutex));
  bool taken = !running || GetLastError() == ERROR_ALREADY_EXISTS;
  if (taken || FindWindowA(kMarkerClass, nullptr) != nullptr) {
    OpenLog(switches, false);
    InstallLogFormat("Command line: %s", commandLine);
    return Exit(kExitAlreadyRunning, "another installation of this product is running; nothing installed");
  }
  CreateMarkerWindow(instance, SilentMarkerProc);

  OpenLog(switches, true);
  InstallLogFormat("Unattended installation: %s", commandLine);
  InstallLogFormat("Setup script: %s", Context.SetupScriptPath);
  ReadProgramSettings();
  DiscoverBrowsers();

  const SetupPlan plan = ReadInstallPlan();
  const DirectoryResult result = plan.status;
  if (result.code != DirectoryResult::Ok) {
    char message[kScratchSize];
    switch (result.code) {
      case DirectoryResult::TooMany:
        ComposeText(IDS_TOO_MANY_FILES, nullptr, message, sizeof message);
        break;
      case DirectoryResult::ScriptMissing:
        ComposeText(IDS_SCRIPT_MISSING, nullptr, message, sizeof message);
        break;
      case DirectoryResult::NoDirectories:
        ComposeText(IDS_INVALID_SECTION, "[directories]", message, sizeof message);
        break;
      default:
        ComposeText(IDS_INVALID_SECTION,
                    result.entry == kDirectoriesSection ? "[directories]" : plan.EntryName(result.entry),
                    message, sizeof message);
        break;
    }
    InstallLogFormat("Message: %s", OneLine(message).c_str());
    return Exit(kExitFailed, "the setup script cannot be used; nothing installed");
  }
  SetCurrentFolder(Context.WindowsDrive);
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, plan.defaultTarget.c_str());
  if (!switches.folder.empty()) {
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, switches.folder.c_str());
  }
  InstallLogFormat("Target folder: %s", Context.TargetFolder);
  Context.InstallOutcome = Clean;

  SilentView view;
  RunResult run = RunInstall(plan, view);
  switch (run.ending) {
    case RunResult::NotPrepared:
      return Exit(kExitFailed, "the target folder could not be made; nothing installed");
    case RunResult::Stopped:
      return Exit(kExitCancelled, "stopped by a request to close");
    case RunResult::Completed:
      break;
  }
  if (run.outcome != Clean) return Exit(kExitFailed, "installed with problems (see the messages above)");
  return Exit(kExitInstalled, "installed completely");
}
