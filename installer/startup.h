#pragma once

#include <windows.h>

#include "plan.h"

// The installer's start-up, in the order it runs: the pieces its programs share.
// They call none of the programs.

// True when another installer's marker window (marker_window.h) exists; that
// installer is brought to the front.
bool FindRunningInstaller();
// SourceFolder, the Windows and system folders and the setup script's path, from
// the program's path and its command line.
void InitializePaths(const char* modulePath, const char* commandLine);
// The settings-file paths, and the title, main title and byte count of `script`
// (the plan as ParseSetupPlan gives it).
void ReadProgramSettings(const SetupPlan& script);
// The machine's folders the setup script is read against: the ones above, the
// program files folder and the plug-in folders of the browsers found.
PlanFolders MachinePlanFolders();
// `script` resolved against the machine's folders; its plug-in folder notes logged.
SetupPlan ResolveInstallPlan(const SetupPlan& script);
// The setup script read afresh and resolved so.
SetupPlan ReadInstallPlan();

