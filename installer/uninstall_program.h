#pragma once

#include <windows.h>

#include <string>

#include "removal.h"
#include "command_line.h"

// The uninstall program: the installer's own program, placed in the install folder
// as uninstall.exe. Started there with /UNINSTALL it asks (unless /S), runs the
// removal from a safe copy of itself (removal_copy.h) started with
// /UNINSTALLFOLDER, waits for it and returns its exit code.

// The log of an uninstall without /LOG: in the installer's own folder under the
// all-users application-data folder (setup_folder.h), or in the Windows folder when
// that folder cannot be used; never where users make files.
std::string DefaultRemovalLog();

// The product's title as the installation record in `installFolder` keeps it, or
// the Uninstall entry's display name when the record names none.
std::string InstalledProductTitle(const std::string& installFolder);

// "Remove <title> and all of its components?"
std::string RemovalQuestion(const std::string& title);

// The exit code of a removal: 0 removed, 1602 stopped, 1603 refused or not
// everything removed, 3010 removed once the machine restarts.
int RemovalExitCode(const RemovalResult& result);

// What a person is told when the removal has ended: what was removed, what was
// kept and why, and whether a restart finishes it. `log` is named where the log
// says more.
std::string RemovalClosingText(const RemovalResult& result, const std::string& title, const std::string& log);

// The whole uninstall for a command line with /UNINSTALL or /UNINSTALLFOLDER;
// returns the exit code.
int RunUninstaller(HINSTANCE instance, const char* commandLine, const SetupSwitches& switches);
