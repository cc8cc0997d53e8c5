#pragma once

#include <windows.h>

#include <string>

// The unattended install: the switches of a command line that begins with "/", and
// the silent view, which shows no window and no message box on any path and writes
// what a person would have been told to the install log.

// The exit codes of a silent run, the ones deployment tools know from msiexec.
constexpr int kExitInstalled = 0;
constexpr int kExitBadSwitch = 87;         // ERROR_INVALID_PARAMETER
constexpr int kExitCancelled = 1602;       // ERROR_INSTALL_USEREXIT
constexpr int kExitFailed = 1603;          // ERROR_INSTALL_FAILURE
constexpr int kExitAlreadyRunning = 1618;  // ERROR_INSTALL_ALREADY_RUNNING
constexpr int kExitRestartNeeded = 3010;   // ERROR_SUCCESS_REBOOT_REQUIRED

struct SetupSwitches {
  bool silent = false;  // /S
  std::string folder;   // /DIR=folder: absolute, with room for the files under it
  std::string log;      // /LOG=file: absolute
  std::string script;   // /SCRIPT=name: a file name in the installer's folder
  std::string error;    // why the command line is refused; empty when it is not
};

// True when the command line carries switches: it begins with "/" (a script name
// never holds one).
bool HasSwitches(const char* commandLine);

// Reads "/S /DIR="C:\Program Files\X" /LOG=C:\x.log /SCRIPT=other.inf": names in
// any case, a value in double quotes when it holds blanks, each switch at most once.
SetupSwitches ParseSwitches(const char* commandLine);

// The whole unattended install; returns its exit code.
int RunSilentInstaller(HINSTANCE instance, const char* commandLine, const SetupSwitches& switches);
