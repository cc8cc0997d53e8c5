#pragma once

#include <windows.h>

#include <string>

#include "handles.h"
#include "view.h"

// The unattended install: the switches of a command line that begins with "/", and
// the silent view, which shows no window and no message box on any path and writes
// what a person would have been told to the install log.

// The exit codes of a silent run, the ones deployment tools know from msiexec.
constexpr int kExitInstalled = 0;
constexpr int kExitBadSwitch = 87;         // ERROR_INVALID_PARAMETER
constexpr int kExitCancelled = 1602;       // ERROR_INSTALL_USEREXIT
constexpr int kExitFailed = 1603;          // ERROR_INSTALL_FAILURE
constexpr int kExitAlreadyRunning = 1618;  // ERROR_INSTALL_ALREADY_RUNNING
constexpr int kExitNewerInstalled = 1638;  // ERROR_PRODUCT_VERSION
constexpr int kExitRestartNeeded = 3010;   // ERROR_SUCCESS_REBOOT_REQUIRED

struct SetupSwitches {
  bool silent = false;  // /S
  std::string folder;   // /DIR=folder: absolute, with room for the files under it
  std::string log;      // /LOG=file: absolute
  std::string script;   // /SCRIPT=name: a file name in the installer's folder
  // /UNINSTALL: remove the installation in the program's own folder.
  bool uninstall = false;
  // /UNINSTALLFOLDER=folder: the removal itself, run by the uninstall program's
  // copy for the installation in that folder (absolute).
  std::string uninstallFolder;
  // /NORESTART: accepted for the deployment templates that add it; this installer
  // never restarts the machine, so it changes nothing.
  bool noRestart = false;
  bool help = false;     // /? or /HELP: list the switches, install nothing
  std::string error;     // why the command line is refused; empty when it is not
  // Why the run is unattended although the command line has no /S; empty when it
  // is not forced (see WhoIsThere).
  std::string unattendedBecause;
};

// True when the command line carries switches: it begins with "/" (a script name
// never holds one).
bool HasSwitches(const char* commandLine);

// Reads "/S /DIR="C:\Program Files\X" /LOG=C:\x.log /SCRIPT=other.inf": names in
// any case, a value in double quotes when it holds blanks, each switch at most once.
SetupSwitches ParseSwitches(const char* commandLine);

// Whether a person can answer a box here. Under a service account or on a window
// station that is not interactive a box waits for nobody: the run is unattended
// whatever its command line says.
enum class Presence { Person, ServiceAccount, HiddenStation };

// SYSTEM, LocalService or NetworkService.
bool IsServiceAccount(PSID sid);
// A window station whose desktops a person sees (WSF_VISIBLE).
bool IsInteractiveStation(HWINSTA station);
// The process's own token user and window station, looked at now.
Presence LookWhoIsThere();
// What this run takes for the answer: LookWhoIsThere unless a probe was put in its
// place (tests do, since Wine runs everything as the user on a visible station).
using PresenceProbe = Presence (*)();
Presence WhoIsThere();
PresenceProbe SetPresenceProbe(PresenceProbe probe);  // returns the probe before; nullptr: look

// The command line as the run takes it. With switches, ParseSwitches; without, the
// dialog's script name. Where nobody is present, the run is silent (/S), with
// unattendedBecause saying why, and a script name without switches is taken as
// /SCRIPT= would be.
SetupSwitches ReadCommandLine(const char* commandLine, Presence presence);

// What /? lists: one line per switch.
extern const char kSwitchesHelp[];

// A run that nobody watches: what a person would have been told goes to the log.
// `activity` names the run in it ("installation", "removal"); every yes/no question
// gets `answer`; a failed file is retried a few times, then skipped.
class SilentView : public InstallView {
 public:
  explicit SilentView(const char* activity = "installation", ViewAnswer answer = ViewAnswer::Yes);

  void CreatingFolders(const char* targetFolder) override;
  void CopyStarting() override {}
  void FileSize(int64_t) override {}
  void ShowFile(const char*) override {}
  void FileDone(bool) override {}
  bool StopRequested() override;
  FileChoice AskAfterFailure(const char* source) override;
  ViewAnswer Ask(const char* question, bool ownedByView) override;
  void Notice(const char* text, NoticeStyle style) override;
  void SystemNotice(const char* caption, const char* text, const char* logLabel) override;
  void Finished(InstallOutcomeValue outcome) override;
  void Stopped() override;
  bool Unattended() const override { return true; }

 private:
  std::string activity_;
  std::string heading_;  // the activity capitalised, to begin a line
  ViewAnswer answer_;
  bool stop_ = false;
  bool looked_ = false;
  DWORD lastLook_ = 0;
  std::string failedSource_;
  int retries_ = 0;
};

// The hidden marker window of an unattended run: an interactive start finds it,
// and a request to close (WM_CLOSE to it, the session ending) becomes WM_QUIT on
// this thread, which SilentView::StopRequested takes as the request to stop.
void CreateSilentMarker(HINSTANCE instance);

// The whole unattended install; returns its exit code.
int RunSilentInstaller(HINSTANCE instance, const char* commandLine, const SetupSwitches& switches);
