#pragma once

#include <windows.h>

#include "plan.h"

// The installer's start-up, in the order it runs: the pieces its programs share.
// They call none of the programs.

// True when another installer's marker window exists; that installer is brought
// to the front.
bool FindRunningInstaller();
// The class of the hidden window a second start looks for.
extern const char kMarkerClass[];
// The hidden window a second start looks for; `procedure` handles its messages.
void CreateMarkerWindow(HINSTANCE instance, WNDPROC procedure = DefWindowProcA);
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

