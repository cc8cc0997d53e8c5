#pragma once

#include <windows.h>

// The installer with its dialog: the program for a person at the machine, over
// the start-up pieces it shares with the unattended programs.

// For a command line that names the script or nothing; always returns 0.
int RunInstaller(HINSTANCE instance, const char* commandLine);
