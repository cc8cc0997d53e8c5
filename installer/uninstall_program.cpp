/*
 * Removes an installed product with two processes, because Windows does not delete the file of a
 * running program. RunUninstaller fills Context and then chooses: a switch error is refused, an
 * uninstall folder makes this process the removing copy, and otherwise it is the waiting program.
 * The waiting program asks, makes the copy, runs it and passes on its exit code. The copy takes
 * the machine-wide lock, undoes an unfinished install, runs the removal and turns the
 * RemovalResult into log lines, a closing message and the exit code. The log path is handed over
 * through /LOG, so the copy continues the log already begun.
 */
#include "uninstall_program.h"

#include <shlobj.h>

#include <cstring>
#include <memory>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "machine_lock.h"
#include "marker_window.h"
#include "paths.h"
#include "record.h"
#include "removal_copy.h"
#include "rollback.h"
#include "removal_view.h"
#include "setup_folder.h"
#include "silent_view.h"
#include "startup.h"
#include "dialog_status.h"
#include "syslib.h"
#include "uninstall_entry.h"

namespace {

const char kRemovalLogName[] = "PELT_uninstall.log";

std::string FolderOf(const char* path) {
  const char* name = FileNameOf(path);
  return std::string(path, static_cast<size_t>(name - path));
}

void StartContext(HINSTANCE instance, const SetupSwitches& switches) {
  Context.Instance = instance;
  Context.silent = switches.silent;
  GetModuleFileNameA(instance, Context.ModulePath, sizeof Context.ModulePath);
  // Keeps the system's own error boxes, such as the one for a drive without a disk, from halting a
  // run that nobody watches.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  InitializePaths(Context.ModulePath, "");
  GetShellFolder(CSIDL_COMMON_APPDATA, Context.CommonAppDataFolder);
  AddBackslash(Context.CommonAppDataFolder);
}

std::string LogPathOf(const SetupSwitches& switches) {
  return switches.log.empty() || !switches.error.empty() ? DefaultRemovalLog() : switches.log;
}

// The codes are the installer's, so kExitInstalled reads as "removed" here. The last return serves
// any other number, since the waiting program passes on whatever code the copy ended with.
const char* ExitReason(int code) {
  switch (code) {
    case kExitInstalled:
      return "removed";
    case kExitBadSwitch:
      return "unknown or malformed switch; nothing removed";
    case kExitCancelled:
      return "stopped by a request to close; what was removed so far stays removed";
    case kExitFailed:
      return "nothing or not everything removed (the lines above say why)";
    case kExitAlreadyRunning:
      return "another installation or removal of this product is running; nothing removed";
    case kExitRestartNeeded:
      return "removed; a restart finishes the removal";
  }
  return "the removal's own exit code";
}

// Used by the waiting program and by Refuse. The copy returns its code without this line, and the
// waiting program then logs it once for both.
int Exit(int code, const char* why) {
  InstallLogFormat("Exit code %d: %s", code, why);
  return code;
}

// Tells a person, unless nobody watches.
void Tell(const std::string& text) {
  if (!Context.silent) TitledMessage(nullptr, text.c_str(), MB_OK | MB_ICONHAND);
}

int Refuse(const SetupSwitches& switches, const char* commandLine) {
  InstallLogFormat("Uninstall: %s", commandLine);
  LogWhyUnattended(switches);
  InstallLogFormat("Command line refused: %s; nothing removed", switches.error.c_str());
  Tell("The uninstall program cannot use its command line: " + switches.error);
  return Exit(kExitBadSwitch, ExitReason(kExitBadSwitch));
}

// The program started with /UNINSTALL in the install folder: asks, runs the copy,
// waits for it, and cleans the copy away.
int RunWaitingProgram(const SetupSwitches& switches, const char* commandLine) {
  const std::string log = LogPathOf(switches);
  UseInstallLog(log.c_str(), true);
  const std::string installFolder = WithBackslash(Context.SourceFolder);
  const std::string title = InstalledProductTitle(installFolder);
  CopyText(Context.Title, sizeof Context.Title, title.c_str());
  InstallLogFormat("Uninstall: %s", commandLine);
  LogWhyUnattended(switches);
  InstallLogFormat("Install folder: %s", installFolder.c_str());

  // Only a look: the lock is not kept here, since the copy must take it itself and would find it
  // busy. A run that starts after this check is caught by the copy's own Take.
  if (MachineLockBusy(InstalledProductKey(installFolder))) {
    Tell("Another installation or removal of " + title + " is running. Try again once it has finished.");
    return Exit(kExitAlreadyRunning, ExitReason(kExitAlreadyRunning));
  }
  if (!Context.silent) {
    const std::string question = RemovalQuestion(title);
    bool yes = TitledMessage(nullptr, question.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    InstallLogFormat("Question: %s Answer: %s", question.c_str(), yes ? "Yes" : "No");
    if (!yes) return Exit(kExitCancelled, "the removal was declined; nothing removed");
  }

  RemovalCopy copy;
  std::string why;
  if (!MakeRemovalCopy(Context.ModulePath, copy, why)) {
    InstallLogFormat("No removal copy: %s", why.c_str());
    Tell(title + " cannot be removed: the uninstall program could not make its working copy (" + why + ").");
    return Exit(kExitFailed, "the removal copy could not be made; nothing removed");
  }
  InstallLogFormat("Removal copy: %s", copy.program.c_str());
  // Our current folder would keep the install folder.
  SetCurrentDirectoryA(Context.WindowsFolder);

  // The log this run really writes: a refused one was left for a fresh name.
  const std::string used = InstallLogPath()[0] != '\0' ? InstallLogPath() : log;
  std::string arguments = "/UNINSTALLFOLDER=\"" + installFolder.substr(0, installFolder.size() - 1) + "\" /LOG=\"" +
                          used + "\"";
  // The copy builds its own Context from its command line, so it would show windows in a silent
  // run without this switch.
  if (Context.silent) arguments += " /S";
  int code = RunRemovalCopy(copy, arguments, why);
  // A negative value means that the copy gave no exit code of its own; `why` then holds the
  // reason, and the run ends as failed.
  if (code < 0) {
    InstallLogFormat("The removal copy did not run: %s", why.c_str());
    Tell(title + " cannot be removed: " + why + ".");
    code = kExitFailed;
  }
  // Reached whether or not the copy ran, and only after the wait, because its program file cannot
  // be deleted while it runs.
  CleanUpRemovalCopy(copy);
  // Unless the log lies in it, or another run holds the lock there.
  RemoveSetupFolderIfEmpty();
  return Exit(code, ExitReason(code));
}

// The copy, started with /UNINSTALLFOLDER: the removal itself.
int RunRemovingCopy(HINSTANCE instance, const SetupSwitches& switches) {
  const std::string log = LogPathOf(switches);
  // The program that started us has begun this log.
  UseInstallLog(log.c_str(), false);
  const std::string installFolder = WithBackslash(switches.uninstallFolder);
  // Read before the removal starts, because the title comes from the record inside the folder that
  // is about to be removed.
  const std::string title = InstalledProductTitle(installFolder);
  CopyText(Context.Title, sizeof Context.Title, title.c_str());
  CopyText(Context.TargetFolder, sizeof Context.TargetFolder, installFolder.c_str());
  InstallLogFormat("Removal of %s from %s", title.c_str(), installFolder.c_str());

  // A local of the whole function, so it outlives the removal, the handling of the waiting program
  // and the closing message. Its key is the one the waiting program checked.
  MachineLock running;
  std::string why;
  switch (running.Take(why, InstalledProductKey(installFolder))) {
    case MachineLock::Taken:
      break;
    case MachineLock::Busy:
      InstallLog("Removal ended: another installation or removal of this product is running");
      Tell("Another installation or removal of " + title + " is running. Try again once it has finished.");
      return kExitAlreadyRunning;
    case MachineLock::Unusable:
      InstallLogFormat("Removal ended: the machine-wide lock cannot be taken: %s; nothing removed", why.c_str());
      Tell(title + " cannot be removed now: " + why + ".");
      return kExitFailed;
  }
  // Made beside the removal, not before it. The removal's window reads its own
  // queue, so a request reaches it there too, as WM_QUIT.
  CloseRequests closeRequests;
  if (!Context.silent) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue the request is posted to
  }
  // The queue must exist by now, since Windows cannot post to a thread without one. A silent run
  // passes 0 for the thread and gives `closeRequests` to its SilentView instead.
  closeRequests.Start(instance, Context.silent ? 0 : GetCurrentThreadId());
  SetCurrentDirectoryA(Context.WindowsFolder);
  // An install killed before its end is undone first: its record is then the one removed.
  RollBackLeftJournal(InstalledProductKey(installFolder));

  const std::string ownFolder = FolderOf(Context.ModulePath);
  // What earlier uninstalls had to leave in their folders, once their waiting
  // programs have ended.
  if (IsRemovalCopyFolder(ownFolder)) RemoveEarlierCopyFolders(ownFolder);

  // The uninstall program that waits for us still runs from the install folder;
  // moved into our folder, it no longer keeps that folder.
  const std::string waiting = UninstallProgramPath(installFolder.c_str());
  // Windows lets a running program's file be renamed within its volume though not deleted, which
  // is what makes the move possible. It is tried only from a removal copy folder; otherwise
  // `parked` stays false and the file is dealt with after the removal.
  bool parked = IsRemovalCopyFolder(ownFolder) && FileExists(waiting.c_str()) && ParkWaitingProgram(waiting, ownFolder);
  if (parked) InstallLogFormat("Moved %s out of the install folder while it waits", waiting.c_str());

  // The window stays until the closing message, which it owns, has been read.
  std::unique_ptr<RemovalWindow> window;
  RemovalResult result;
  if (Context.silent) {
    SilentView view("removal", ViewAnswer::No, &closeRequests);
    result = RunRemoval(view, installFolder.c_str());
  } else {
    window.reset(new RemovalWindow(instance));
    result = RunRemoval(*window, installFolder.c_str());
  }

  // A parked program goes back unless the removal completed. One that was not parked is deleted
  // after a completed removal, or else left for the next restart, or else listed as kept. The
  // remaining two cases need nothing here.
  if (parked && result.ending != RemovalResult::Completed) {
    // The installation stays, and with it the program that removes it.
    if (!UnparkWaitingProgram(waiting, ownFolder)) {
      InstallLogFormat("Could not put %s back (error %lu)", waiting.c_str(), GetLastError());
    }
  } else if (!parked && result.ending == RemovalResult::Completed && FileExists(waiting.c_str())) {
    if (DeleteFileA(waiting.c_str())) {
      InstallLogFormat("Removed %s", waiting.c_str());
    } else if (RemoveAtRestart(waiting)) {
      InstallLogFormat("Removed at the next restart: %s", waiting.c_str());
      // Must be set before RemovalExitCode reads the result: a clean removal then ends with
      // kExitRestartNeeded instead of kExitInstalled.
      result.restartNeeded = true;
    } else {
      result.kept.push_back(waiting + " (the uninstall program, still running)");
    }
  }

  for (const std::string& kept : result.kept) InstallLogFormat("Kept: %s", kept.c_str());
  int code = RemovalExitCode(result);
  switch (result.ending) {
    case RemovalResult::Refused:
      InstallLog("Removal ended: refused; nothing removed");
      break;
    case RemovalResult::Stopped:
      InstallLog("Removal ended: stopped before the end");
      break;
    case RemovalResult::Completed:
      InstallLogFormat("Removal ended: %s%s", result.outcome == Clean ? "completed" : "completed with problems",
                       result.restartNeeded ? "; a restart finishes it" : "");
      break;
  }
  if (window) {
    // Files that were kept do not change the icon; they are listed in the text. Problems, a needed
    // restart or an early end do change it.
    bool good = result.ending == RemovalResult::Completed && result.outcome == Clean && !result.restartNeeded;
    TitledMessage(window->window(), RemovalClosingText(result, title, log).c_str(),
                  MB_OK | (good ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
  }
  return code;
}

}  // namespace

std::string DefaultRemovalLog() {
  std::string folder, why;
  if (OpenSetupFolder(folder, why)) return folder + kRemovalLogName;
  // Where the install logs by default: no user may make files there either.
  char windows[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // When the buffer is too small, GetWindowsDirectoryA returns the size it needs, so a length that
  // does not fit is treated like a failure and gives an empty path.
  return length > 0 && length < sizeof windows ? WithBackslash(windows) + kRemovalLogName : std::string();
}

// Falls back to the built-in display name when the record's path is too long or the record yields
// no title, so messages have a name to show.
std::string InstalledProductTitle(const std::string& installFolder) {
  char title[kCaptionSize] = "";
  const std::string record = WithBackslash(installFolder) + kInstallRecordName;
  if (FitsPath(record)) ReadProfileValue(record.c_str(), "Program", "title", "", title, sizeof title);
  return title[0] != '\0' ? title : kUninstallDisplayName;
}

std::string RemovalQuestion(const std::string& title) { return "Remove " + title + " and all of its components?"; }

// `outcome` and `restartNeeded` count only for a completed removal, and problems outrank a
// restart: a removal that is not Clean and also needs one gives kExitFailed. Entries in `kept`
// alone do not affect the code.
int RemovalExitCode(const RemovalResult& result) {
  switch (result.ending) {
    case RemovalResult::Refused:
      return kExitFailed;
    case RemovalResult::Stopped:
      return kExitCancelled;
    case RemovalResult::Completed:
      break;
  }
  if (result.outcome != Clean) return kExitFailed;
  return result.restartNeeded ? kExitRestartNeeded : kExitInstalled;
}

// A refusal returns at once, without the kept list or the restart line. A clean removal with one
// kept file and a needed restart gives "was removed.", then "Kept:" with that file, then the
// restart sentence; "all of its components" appears only when nothing was kept.
std::string RemovalClosingText(const RemovalResult& result, const std::string& title, const std::string& log) {
  std::string text;
  switch (result.ending) {
    case RemovalResult::Refused:
      return title + " was not removed, and nothing was changed" +
             (result.refusal.empty() ? std::string() : ": " + result.refusal) + ". The log " + log + " says why.";
    case RemovalResult::Stopped:
      text = "The removal of " + title +
             " was stopped before the end. What was removed so far stays removed; run the uninstall again to "
             "remove the rest.";
      break;
    case RemovalResult::Completed:
      if (result.outcome != Clean) {
        text = title + " was removed, but not all of it could be. The log " + log + " says what is left.";
      } else if (result.kept.empty()) {
        text = title + " and all of its components were removed.";
      } else {
        text = title + " was removed.";
      }
      break;
  }
  if (!result.kept.empty()) {
    text += "\n\nKept:";
    for (const std::string& kept : result.kept) text += "\n" + kept;
  }
  if (result.restartNeeded) text += "\n\nSome files are in use: restart the computer to finish the removal.";
  return text;
}

// StartContext comes first because the messages and paths below depend on Context. The error is
// tested before the uninstall folder, so a malformed command line that names a folder still
// removes nothing.
int RunUninstaller(HINSTANCE instance, const char* commandLine, const SetupSwitches& switches) {
  StartContext(instance, switches);
  if (!switches.error.empty()) {
    // Added to, not started afresh: another run may be writing the same log.
    UseInstallLog(DefaultRemovalLog().c_str(), false);
    return Refuse(switches, commandLine);
  }
  if (!switches.uninstallFolder.empty()) return RunRemovingCopy(instance, switches);
  return RunWaitingProgram(switches, commandLine);
}
