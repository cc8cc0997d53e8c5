#pragma once

#include <windows.h>

// The finishing step, run once the copy phase has gone through every file.

// Turns the dialog into its final state: the outcome's text and icon, a completed
// progress bar and a single Finish button; carries the machine settings file over
// when the title asks for it.
void FinishInstall(HWND dialog);

// Carries kvqwpsi.ini over from the newer of its older places into the all-users
// application-data folder (or creates it when there is none) and lets the Users
// group modify it.
void MigrateMachineSettings(HWND dialog);
