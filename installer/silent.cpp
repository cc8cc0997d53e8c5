#include "silent.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "browsers.h"
#include "context.h"
#include "directories.h"
#include "handles.h"
#include "log.h"
#include "machine_lock.h"
#include "paths.h"
#include "resource.h"
#include "rollback.h"
#include "run.h"
#include "startup.h"
#include "target.h"
#include "texts.h"
#include "view.h"

namespace {

// A failed file is tried this many times more, this far apart, before it is left
// out as Skip File would leave it.
constexpr int kRetries = 3;
constexpr DWORD kRetryWaitMs = 500;
// How often the run looks for a request to close.
constexpr DWORD kLookEveryMs = 30;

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

bool IsDriveLetterOnly(const std::string& path) {
  return path.size() == 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':';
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

void LogWhyUnattended(const SetupSwitches& switches) {
  if (!switches.unattendedBecause.empty()) {
    InstallLogFormat("Nobody can answer a message here (%s): unattended, as with /S",
                     switches.unattendedBecause.c_str());
  }
}

int Exit(int code, const char* why) {
  InstallLogFormat("Exit code %d: %s", code, why);
  return code;
}

template <typename Fail>
void SetFolderValue(std::string& target, const std::string& value, const char* name, Fail& fail) {
  if (!target.empty()) {
    fail(std::string("/") + name + " is given twice");
  } else if (value.empty()) {
    fail(std::string("/") + name + " has no value");
  } else {
    target = value;
  }
}

}  // namespace

SilentView::SilentView(const char* activity, ViewAnswer answer)
    : activity_(activity), heading_(activity), answer_(answer) {
  if (!heading_.empty()) heading_[0] = static_cast<char>(toupper(static_cast<unsigned char>(heading_[0])));
}

void SilentView::CreatingFolders(const char* targetFolder) { InstallLogFormat("Making folders in %s", targetFolder); }

// No one can press Cancel; a request to close (WM_CLOSE to the marker window,
// WM_QUIT to the thread, the session ending) stops the run between files.
bool SilentView::StopRequested() {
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
  if (stop_) InstallLogFormat("A request to close reached the %s: stopping", activity_.c_str());
  return stop_;
}

FileChoice SilentView::AskAfterFailure(const char* source) {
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

// An installation answers yes: it installs what the script lists. A removal
// answers no: it keeps what it would have asked a person about.
ViewAnswer SilentView::Ask(const char* question, bool) {
  InstallLogFormat("Question: %s Answer: %s", OneLine(question).c_str(), answer_ == ViewAnswer::Yes ? "Yes" : "No");
  return answer_;
}

void SilentView::Notice(const char* text, NoticeStyle) { InstallLogFormat("Message: %s", OneLine(text).c_str()); }

void SilentView::SystemNotice(const char*, const char* text, const char* logLabel) {
  InstallLogFormat("%s: %s", logLabel, text);
}

void SilentView::Finished(InstallOutcomeValue outcome) {
  InstallLogFormat("%s finished %s", heading_.c_str(), OutcomeName(outcome));
}

void SilentView::Stopped() { InstallLogFormat("%s stopped before the end", heading_.c_str()); }

void CreateSilentMarker(HINSTANCE instance) { CreateMarkerWindow(instance, SilentMarkerProc); }

bool HasSwitches(const char* commandLine) {
  if (commandLine == nullptr) return false;
  while (IsBlank(*commandLine)) ++commandLine;
  return *commandLine == '/';
}

SetupSwitches ParseSwitches(const char* commandLine) {
  SetupSwitches switches;
  bool seenSilent = false;
  // Only the first mistake is told, but the words after it are still read: a /S
  // anywhere keeps a refused command line silent.
  std::string error;
  auto fail = [&error](const std::string& why) {
    if (error.empty()) error = why;
  };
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
      fail("unclosed quote in " + given);
    } else if (word.empty() || word[0] != '/') {
      fail("not a switch: " + given);
    } else if (_stricmp(word.c_str(), "/S") == 0) {
      if (seenSilent) fail("/S is given twice");
      seenSilent = switches.silent = true;
    } else if (StartsWithNoCase(word, "/DIR=")) {
      SetFolderValue(switches.folder, word.substr(5), "DIR", fail);
    } else if (StartsWithNoCase(word, "/LOG=")) {
      SetFolderValue(switches.log, word.substr(5), "LOG", fail);
    } else if (StartsWithNoCase(word, "/SCRIPT=")) {
      SetFolderValue(switches.script, word.substr(8), "SCRIPT", fail);
    } else if (_stricmp(word.c_str(), "/UNINSTALL") == 0) {
      if (switches.uninstall) fail("/UNINSTALL is given twice");
      switches.uninstall = true;
    } else if (StartsWithNoCase(word, "/UNINSTALLFOLDER=")) {
      SetFolderValue(switches.uninstallFolder, word.substr(17), "UNINSTALLFOLDER", fail);
    } else if (_stricmp(word.c_str(), "/NORESTART") == 0) {
      if (switches.noRestart) fail("/NORESTART is given twice");
      switches.noRestart = true;
    } else if (word == "/?" || _stricmp(word.c_str(), "/HELP") == 0) {
      if (switches.help) fail("/? or /HELP is given twice");
      switches.help = true;
    } else {
      fail("unknown switch " + given);
    }
  }
  if (!error.empty()) {
    switches.error = error;
    return switches;
  }
  // The uninstall program names an install folder without its last backslash, so
  // a drive root's comes as "C:": the root, never the drive's current folder.
  if (IsDriveLetterOnly(switches.uninstallFolder)) switches.uninstallFolder += '\\';
  const bool removal = switches.uninstall || !switches.uninstallFolder.empty();
  // The target folder gets a backslash and then the files' names: a folder that
  // leaves no room for them is refused here rather than cut later.
  if (removal && (!switches.folder.empty() || !switches.script.empty())) {
    switches.error = "/DIR and /SCRIPT are switches of an installation, not of /UNINSTALL";
  } else if (switches.uninstall && !switches.uninstallFolder.empty()) {
    switches.error = "/UNINSTALL and /UNINSTALLFOLDER are not given together";
  } else if (!switches.uninstallFolder.empty() &&
             (!IsAbsolute(switches.uninstallFolder) || HasPathWildcards(switches.uninstallFolder) ||
              switches.uninstallFolder.size() > MAX_PATH - 14)) {
    switches.error = "/UNINSTALLFOLDER must be an absolute folder of at most " + std::to_string(MAX_PATH - 14) +
                     " characters: " + switches.uninstallFolder;
  } else if (!switches.folder.empty() &&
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

const char kSwitchesHelp[] =
    "/S\tinstall without a window; the exit code tells the outcome\n"
    "/DIR=folder\tthe target folder of an unattended install\n"
    "/LOG=file\tthe log of an unattended install or uninstall\n"
    "/SCRIPT=name\tanother setup script in the installer's folder\n"
    "/NORESTART\taccepted; Setup never restarts the computer\n"
    "/UNINSTALL\tremove the installation (uninstall.exe in its folder); with /S without a window\n"
    "/? or /HELP\tthis list";

bool IsServiceAccount(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

bool IsInteractiveStation(HWINSTA station) {
  USEROBJECTFLAGS flags = {};
  DWORD size = 0;
  // A station that cannot be asked is taken as one a person sees, as it was before.
  if (station == nullptr || !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &size)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

Presence LookWhoIsThere() {
  UniqueObject token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size > 0 && GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) &&
        IsServiceAccount(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
      return Presence::ServiceAccount;
    }
  }
  // The process's station is not ours to close.
  return IsInteractiveStation(GetProcessWindowStation()) ? Presence::Person : Presence::HiddenStation;
}

namespace {
PresenceProbe presenceProbe = nullptr;
}  // namespace

Presence WhoIsThere() { return presenceProbe != nullptr ? presenceProbe() : LookWhoIsThere(); }

PresenceProbe SetPresenceProbe(PresenceProbe probe) {
  PresenceProbe before = presenceProbe;
  presenceProbe = probe;
  return before;
}

SetupSwitches ReadCommandLine(const char* commandLine, Presence presence) {
  SetupSwitches switches;
  if (HasSwitches(commandLine)) {
    switches = ParseSwitches(commandLine);
  } else if (commandLine != nullptr && commandLine[0] != '\0') {
    // The dialog's script name, taken whole as the dialog takes it.
    switches.script = commandLine;
    if (switches.script.find_first_of("\\/:*?\"<>|") != std::string::npos || switches.script == "." ||
        switches.script == "..") {
      switches.error = "the setup script must be a file in the installer's folder: " + switches.script;
    }
  }
  switch (presence) {
    case Presence::Person:
      break;
    case Presence::ServiceAccount:
      switches.silent = true;
      switches.unattendedBecause = "it runs as a service account";
      break;
    case Presence::HiddenStation:
      switches.silent = true;
      switches.unattendedBecause = "its window station is not interactive";
      break;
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
    LogWhyUnattended(switches);
    InstallLogFormat("Command line refused: %s; nothing installed", switches.error.c_str());
    return Exit(kExitBadSwitch, "unknown or malformed switch");
  }
  if (switches.help) {
    OpenLog(switches, false);
    LogWhyUnattended(switches);
    InstallLog("The switches of setup.exe:");
    const char* line = kSwitchesHelp;
    while (*line != '\0') {
      const char* end = strchr(line, '\n');
      if (end == nullptr) end = line + strlen(line);
      std::string text(line, static_cast<size_t>(end - line));
      for (char& c : text) {
        if (c == '\t') c = ' ';
      }
      InstallLogFormat("  %s", text.c_str());
      line = *end == '\n' ? end + 1 : end;
    }
    return Exit(kExitInstalled, "the switches were listed; nothing installed");
  }

  // A target folder the command line names is refused as a malformed switch is: a
  // device or network spelling, a drive root or a folder of the system.
  std::string target;
  if (const char* refusal = switches.folder.empty() ? nullptr : ResolveTargetFolder(switches.folder, target)) {
    OpenLog(switches, false);
    InstallLogFormat("Command line refused: /DIR=%s %s; nothing installed", switches.folder.c_str(), refusal);
    return Exit(kExitBadSwitch, "unknown or malformed switch");
  }

  // Held for the whole run: a second run on the machine finds it taken.
  MachineLock running;
  std::string why;
  const MachineLock::State lock = running.Take(why, ScriptProductIdentity(Context.SetupScriptPath).key);
  if (lock != MachineLock::Taken) {
    OpenLog(switches, false);
    InstallLogFormat("Command line: %s", commandLine);
    if (lock == MachineLock::Busy) {
      return Exit(kExitAlreadyRunning, "another installation of this product is running; nothing installed");
    }
    InstallLogFormat("The machine-wide lock cannot be taken: %s", why.c_str());
    return Exit(kExitFailed, "the machine-wide lock cannot be taken; nothing installed");
  }
  CreateSilentMarker(instance);

  OpenLog(switches, true);
  InstallLogFormat("Unattended installation: %s", commandLine);
  LogWhyUnattended(switches);
  InstallLogFormat("Setup script: %s", Context.SetupScriptPath);
  // A run of this product killed before its end is undone before anything is judged.
  RollBackLeftJournal(ScriptProductIdentity(Context.SetupScriptPath).key);
  const SetupPlan script = ReadScriptPlan(Context.SetupScriptPath);
  ReadProgramSettings(script);
  SilentView view;
  DiscoverBrowsers(script, view);

  const SetupPlan plan = ResolveInstallPlan(script);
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
  // Over an installed product: the installed folder unless /DIR= says otherwise,
  // and never an older version over a newer one.
  const EarlierInstall earlier = FindEarlierInstall(plan);
  if (earlier.kind == EarlierInstall::Downgrade) {
    return Exit(kExitNewerInstalled, "a newer version is installed; nothing changed");
  }
  SetCurrentFolder(Context.WindowsDrive);
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, ProposedTarget(plan, earlier).c_str());
  if (!switches.folder.empty()) {
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, switches.folder.c_str());
  }
  InstallLogFormat("Target folder: %s", Context.TargetFolder);
  Context.InstallOutcome = Clean;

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
  if (run.restartNeeded) {
    return Exit(kExitRestartNeeded, "installed; files in use are replaced at the next restart (see above)");
  }
  return Exit(kExitInstalled, "installed completely");
}
