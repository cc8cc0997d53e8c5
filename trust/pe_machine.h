#pragma once

#include <windows.h>

// The machine a program or library is built for, from the machine field of its PE
// file header. A process loads only libraries of its own machine, so the launcher
// (the Java VM library), the installer (a browser and the plug-in build it gets)
// and the medium check all ask this before they rely on a file.

// Reads at fixed offsets through an open handle (so the caller reads the file it
// judged; the handle's file pointer is left where the reads put it). False when the
// file is too short or no PE file: no "MZ" header, or no "PE\0\0" signature where
// it points.
bool ReadImageMachine(HANDLE file, WORD* machine);

// The same for a file by name, opened for reading with every sharing allowed: 0
// when it cannot be opened or is no PE file.
WORD ImageMachineOf(const char* path);
