#pragma once

#include <windows.h>

#include <string>

#include "pe_machine.h"

// The launcher loads the Java VM library into its own process, so the library
// must be built for the launcher's machine (ReadImageMachine tells the library's).

// IMAGE_FILE_MACHINE_I386 in the 32-bit build, IMAGE_FILE_MACHINE_AMD64 in the 64-bit one.
WORD LauncherMachine();

// How the messages name a machine: "32-bit (x86)", "64-bit (x64)", "ARM64",
// else "for machine 0x1234".
std::string MachineText(WORD machine);
