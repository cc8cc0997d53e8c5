#pragma once

#include <windows.h>

#include <string>

// The launcher loads the Java VM library into its own process, so the library
// must be built for the launcher's machine. Both are told apart by the machine
// field of the PE file header.

// IMAGE_FILE_MACHINE_I386 in the 32-bit build, IMAGE_FILE_MACHINE_AMD64 in the 64-bit one.
WORD LauncherMachine();

// The machine of the PE file open in `file`, read at fixed offsets (the handle's
// file pointer is left where the reads put it). False when the file is too short
// or no PE file: no "MZ" header, or no "PE\0\0" signature where it points.
bool ReadImageMachine(HANDLE file, WORD* machine);

// How the messages name a machine: "32-bit (x86)", "64-bit (x64)", "ARM64",
// else "for machine 0x1234".
std::string MachineText(WORD machine);
