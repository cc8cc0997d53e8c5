#pragma once

#include <windows.h>

// The main dialog "OPEN": the user confirms or changes the target folder, and its
// OK button runs the whole installation on the dialog's thread. Its result is 0,
// which ends the program, or IDCANCEL, which makes the start-up run it again.

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Makes the target folder and the script's directories under it and starts the
// installation record. False when the user declines to overwrite a folder that
// holds files or a folder cannot be made; the dialog then stays ready.
bool PrepareTarget(HWND dialog);

// Asks whether the contents of TargetFolder may be overwritten; true for Yes.
bool ConfirmOverwrite(HWND dialog);

// The OK button's work in the ready state.
void RunInstallSequence(HWND dialog);
