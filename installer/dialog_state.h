#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "handles.h"
#include "plan.h"
#include "progress.h"

// What one opening of the main dialog keeps. The dialog program owns it and hands
// it to the dialog when the dialog is made; the dialog procedure, the dialog's
// view and the status helpers find it through the window (DWLP_USER).

// Dialog phase, read by the dialog procedure to decide what a button does.
enum UiStateValue { Ready = 0, Finished = 1, Busy = 2, Aborted = 3 };

// Requests the dialog's buttons pass to the run.
enum UserRequestValue { NoRequest = 0, Proceed = 1, Cancel = 2, Skip = 408 };

struct DialogState {
  // The script as the dialog opened with it; OK carries it out.
  SetupPlan plan;
  UiStateValue uiState = Ready;
  UserRequestValue userRequest = NoRequest;
  bool quitConfirmed = false;
  // The icon of the status area, painted again with the dialog.
  HICON currentIcon = nullptr;
  // The percentage and the bar of the copy.
  ProgressState progress;

  // Kept by the status helpers for this dialog's window.
  HICON lastDrawnIcon = nullptr;
  std::map<int, HWND> controls;
  std::map<int, HICON> icons;  // of the program's resources, by id
  bool statusPending = false;
  std::string pendingStatus;
  // The shell icon of the last program shown; freed when the next one replaces it.
  UniqueIcon shellIcon;
};

// Gives `dialog` its state; the main dialog's procedure does so when it is made.
inline void KeepDialogState(HWND dialog, DialogState* state) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
}

// The state `dialog` keeps; nullptr for no window or one that keeps none. Read
// from the window's own memory, without a call to the window server.
inline DialogState* DialogStateOf(HWND dialog) {
  if (dialog == nullptr) return nullptr;
  return reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
