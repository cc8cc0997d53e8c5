#pragma once

#include <windows.h>

#include "plan.h"

// The installer's start-up, in the order it runs.

// True when another installer's marker window (marker_window.h) exists; that
// installer is brought to the front.
bool FindRunningInstaller();
// False (after telling the user) when Windows is too old for the installer.
bool CheckWindowsVersion();
// SourceFolder, the Windows and system folders and the setup script's path, from
// the program's path and its command line.
void InitializePaths(const char* modulePath, const char* commandLine);
// The settings-file paths and the [program] keys of the setup script.
void ReadProgramSettings();
// The machine's folders the setup script is read against: the ones above, the
// program files folder and the plug-in folders of the browsers found.
PlanFolders MachinePlanFolders();
// The setup script read against the machine's folders; its plug-in folder notes
// logged.
SetupPlan ReadInstallPlan();

// Leading decimal number of a bytestocopy value, 0 when it has no digits.
long long ParseByteCount(const char* text);

// The installer with its dialog, for a command line that names the script or
// nothing; always returns 0.
int RunInstaller(HINSTANCE instance, const char* commandLine);
