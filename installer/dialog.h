#pragma once

#include <windows.h>

#include "dialog_state.h"

// The main dialog "OPEN": the user confirms or changes the target folder, and its
// OK button runs the whole installation on the dialog's thread. Its result is 0,
// which ends the program, or IDCANCEL, which makes the dialog program run it again.

// Made with a DialogState* as its parameter (DialogBoxParamA, CreateDialogParamA):
// the state of this opening, which the window keeps. Without one the dialog ends
// at once.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The OK button's work in the ready state: the run, with the dialog as its view.
void RunInstallSequence(HWND dialog, DialogState& state);
