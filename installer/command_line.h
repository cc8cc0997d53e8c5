#pragma once

#include <windows.h>

#include <string>

#include "exit_codes.h"

// setup.exe's command line, read the same way for its three programs (the dialog,
// the unattended install, the uninstall): the switches of a command line that
// begins with "/", the dialog's script name otherwise, and whether anybody is there
// to answer a box.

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

// Logs why a run without /S is unattended, when it is.
void LogWhyUnattended(const SetupSwitches& switches);
