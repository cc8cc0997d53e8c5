#pragma once

#include <windows.h>

#include "command_line.h"

// The unattended install (/S, or any run where nobody can answer): the whole run
// for `switches`, read from `commandLine`; returns its exit code (exit_codes.h).
// It shows no window: what a person would have been told goes to the install log.
int RunSilentInstaller(HINSTANCE instance, const char* commandLine, const SetupSwitches& switches);
