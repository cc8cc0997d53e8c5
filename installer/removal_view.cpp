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

RemovalView::RemovalView(HINSTANCE instance) {
  cancelPressed = false;
  window_ = CreateDialogParamA(instance, "REMOVE", nullptr, RemovalWindowProc, 0);
  if (window_ == nullptr) return;
  SetWindowTextA(window_, Context.Title);
  SendDlgItemMessageA(window_, IDC_STATUS_ICON, STM_SETICON, reinterpret_cast<WPARAM>(ProgramIcon(IDI_PROGRAM)), 0);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
}

RemovalView::~RemovalView() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void RemovalView::SetStatus(const char* text) {
  if (window_ == nullptr) return;
  SetDlgItemTextA(window_, IDC_STATUS_LINE, text);
  UpdateWindow(window_);
}

void RemovalView::CreatingFolders(const char* folder) { SetStatus((std::string("Removing from ") + folder).c_str()); }

void RemovalView::ShowFile(const char* item) { SetStatus((std::string("Removing ") + item).c_str()); }

bool RemovalView::StopRequested() {
  MSG message;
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
    cancelPressed = false;
    stop_ = TitledMessage(window_, "Are you sure you want to stop the removal?", MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  return stop_;
}

FileChoice RemovalView::AskAfterFailure(const char* item) {
  std::string text = std::string("Error removing:\n") + item;
  switch (TitledMessage(window_, text.c_str(), MB_CANCELTRYCONTINUE | MB_ICONEXCLAMATION)) {
    case IDTRYAGAIN:
      return FileChoice::Retry;
    case IDCONTINUE:
      return FileChoice::Skip;
  }
  return FileChoice::Cancel;
}

ViewAnswer RemovalView::Ask(const char* question, bool ownedByView) {
  return TitledMessage(ownedByView ? window_ : nullptr, question, MB_YESNO | MB_ICONQUESTION) == IDYES
             ? ViewAnswer::Yes
             : ViewAnswer::No;
}

void RemovalView::Notice(const char* text, NoticeStyle style) {
  TitledMessage(window_, text, style == NoticeStyle::Plain ? MB_OK : MB_OK | MB_ICONHAND);
}

// Nothing is left to cancel.
void RemovalView::Finished(InstallOutcomeValue) {
  SetStatus("Removal finished.");
  if (window_ != nullptr) EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
}

void RemovalView::Stopped() {
  SetStatus("Removal stopped.");
  if (window_ != nullptr) EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
}
