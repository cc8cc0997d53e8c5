#include "silent_program.h"

#include <cstring>
#include <string>

#include "browsers.h"
#include "context.h"
#include "directories.h"
#include "log.h"
#include "machine_lock.h"
#include "marker_window.h"
#include "paths.h"
#include "plan.h"
#include "resource.h"
#include "rollback.h"
#include "run.h"
#include "silent_view.h"
#include "startup.h"
#include "target.h"
#include "texts.h"

namespace {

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

}  // namespace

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
  // Beside the work, not before it: nothing below waits for the window.
  CloseRequests closeRequests;
  closeRequests.Start(instance);

  OpenLog(switches, true);
  InstallLogFormat("Unattended installation: %s", commandLine);
  LogWhyUnattended(switches);
  InstallLogFormat("Setup script: %s", Context.SetupScriptPath);
  // A run of this product killed before its end is undone before anything is judged.
  RollBackLeftJournal(ScriptProductIdentity(Context.SetupScriptPath).key);
  const SetupPlan script = ReadScriptPlan(Context.SetupScriptPath);
  ReadProgramSettings(script);
  SilentView view("installation", ViewAnswer::Yes, &closeRequests);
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
