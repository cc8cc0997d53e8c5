/*
 * Shows a small modeless dialog while a removal runs and turns Cancel or closing it into a stop
 * request. The window procedure only sets cancelPressed; StopRequested, polled by the remover,
 * pumps the waiting messages, asks the user and keeps a Yes in stop_. The window therefore
 * responds only as often as it is polled. If the dialog could not be made, window_ stays null and
 * the status calls do nothing.
 */
#include "removal_view.h"

#include <string>

#include "context.h"
#include "dialog_runner.h"
#include "resource.h"
#include "dialog_status.h"

namespace {

// Set by the window when Cancel is pressed or the window is closed; taken by
// StopRequested, which asks before it stops.
bool cancelPressed = false;

}  // namespace

INT_PTR CALLBACK RemovalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDialogControlsFont(window);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) cancelPressed = true;
      return TRUE;
    case WM_CLOSE:
      cancelPressed = true;
      return TRUE;
  }
  return FALSE;
}

RemovalWindow::RemovalWindow(HINSTANCE instance) {
  // The flag outlives any one window, so a press left from an earlier one must not stop this
  // removal.
  cancelPressed = false;
  window_ = CreateDialogParamA(instance, "REMOVE", nullptr, RemovalWindowProc, 0);
  if (window_ == nullptr) return;
  SetWindowTextA(window_, Context.Title);
  SendDlgItemMessageA(window_, IDC_STATUS_ICON, STM_SETICON, reinterpret_cast<WPARAM>(ProgramIcon(IDI_PROGRAM)), 0);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
}

RemovalWindow::~RemovalWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void RemovalWindow::SetStatus(const char* text) {
  if (window_ == nullptr) return;
  SetDlgItemTextA(window_, IDC_STATUS_LINE, text);
  UpdateWindow(window_);
}

void RemovalWindow::ShowFile(const char* item) { SetStatus((std::string("Removing ") + item).c_str()); }

bool RemovalWindow::StopRequested() {
  MSG message;
  // Once stop_ is set, later calls neither pump nor ask again.
  while (!stop_ && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      stop_ = true;
      break;
    }
    if (window_ == nullptr || !IsDialogMessageA(window_, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  if (!stop_ && cancelPressed) {
    // Cleared before asking, so that after a No the question returns only on a new press.
    cancelPressed = false;
    stop_ = TitledMessage(window_, "Are you sure you want to stop the removal?", MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  return stop_;
}

// Nothing is left to cancel.
void RemovalWindow::Finished(InstallOutcomeValue) {
  SetStatus("Removal finished.");
  if (window_ != nullptr) EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
}

void RemovalWindow::Stopped() {
  SetStatus("Removal stopped.");
  if (window_ != nullptr) EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
}
