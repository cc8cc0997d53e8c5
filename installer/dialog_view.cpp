#include "dialog_view.h"

#include <shellapi.h>

#include <cstring>

#include "context.h"
#include "directories.h"
#include "handles.h"
#include "paths.h"
#include "progress.h"
#include "record.h"
#include "registration.h"
#include "resource.h"
#include "dialog_status.h"
#include "texts.h"

namespace {

bool HasExtension(const char* path, const char* extension) {
  const char* dot = strrchr(FileNameOf(path), '.');
  return dot != nullptr && _stricmp(dot, extension) == 0;
}

struct OutcomeLook {
  int text;
  int icon;
};

OutcomeLook LookOf(InstallOutcomeValue outcome) {
  switch (outcome) {
    case Clean:
      return {IDS_SUCCESS, IDI_SUCCESS};
    case Problems:
      return {IDS_SOME_PROBLEMS, IDI_PROBLEMS};
    case Serious:
      break;
  }
  return {IDS_SERIOUS_PROBLEMS, IDI_SERIOUS};
}

// The icon of the status area from now on.
void ShowIcon(HWND dialog, DialogState& state, HICON icon) {
  state.currentIcon = icon;
  DrawStatusIcon(dialog, icon, false, IDC_STATUS_ICON);
}

}  // namespace

void ShowFinalState(HWND dialog, DialogState& state, InstallOutcomeValue outcome) {
  BringWindowToTop(dialog);
  SetFocus(dialog);
  EnableControl(dialog, IDC_BROWSE, false);

  OutcomeLook look = LookOf(outcome);
  StatusText(dialog, look.text, false, SharedSettingsClosingNote());
  state.uiState = Finished;
  ShowIcon(dialog, state, ProgramIcon(look.icon, &state));

  HWND finish = DialogControl(dialog, IDCANCEL);
  SetWindowTextA(finish, "Finish");
  SetDefaultButton(dialog, IDCANCEL);
  SetFocus(finish);
  EnableControl(dialog, IDCANCEL, true);
  ShowControl(dialog, IDOK, false);

  CompleteProgress(dialog, state.progress);
}

void DialogView::CreatingFolders(const char* targetFolder) {
  EnableControl(window_, IDOK, false);
  ShowIcon(window_, state_, ProgramIcon(IDI_FOLDER, &state_));
  StatusText(window_, IDS_CREATING_DIRECTORIES, false, targetFolder);
}

void DialogView::CopyStarting() {
  StatusText(window_, IDS_PLEASE_WAIT, false, nullptr);
  ShowIcon(window_, state_, ProgramIcon(IDI_COPYING, &state_));

  EnableControl(window_, IDOK, true);
  EnableControl(window_, IDCANCEL, true);
  SetDefaultButton(window_, IDCANCEL);
  SetFocus(DialogControl(window_, IDCANCEL));
  EnableControl(window_, IDOK, false);
  EnableControl(window_, IDC_TARGET_FOLDER, false);
  EnableControl(window_, IDC_BROWSE, false);
}

void DialogView::FileSize(int64_t bytes) { state_.progress.currentFileSize = bytes; }

void DialogView::ShowFile(const char* source) {
  ShowIcon(window_, state_, FileTypeIcon(state_, source));
  char status[kScratchSize];
  CopyText(status, sizeof status, LoadText(IDS_COPYING).c_str());
  AppendText(status, sizeof status, FileNameOf(source));
  SetStatusLineSoon(window_, status);
  // Small files come faster than a person reads their names; a large one, or one of
  // unknown size, may take a while and is named before its copy starts.
  const int64_t size = state_.progress.currentFileSize;
  RepaintCopyDisplay(window_, state_.progress, size < 0 || size >= kLargeFileBytes);
}

void DialogView::FileDone(bool skipped) {
  if (skipped) StatusText(window_, IDS_PLEASE_WAIT, false, nullptr);
  AdvanceProgress(window_, state_.progress, Context.BytesToCopy);
}

bool DialogView::StopRequested() {
  // A quit settled while no poll was running (Cancel pressed while a question without
  // owner was open) stops the run here as well: its dialog has already gone.
  if (!PollCancel(window_, state_) && !state_.quitConfirmed) return false;
  if (!state_.quitConfirmed) {
    RepaintCopyDisplay(window_, state_.progress, true);
    if (!ConfirmQuit(window_)) return false;
  }
  state_.quitConfirmed = true;
  state_.userRequest = Cancel;
  return true;
}

FileChoice DialogView::AskAfterFailure(const char*) {
  state_.uiState = Busy;
  UserRequestValue choice = WaitForUserChoice(window_, state_);
  if (choice == Cancel) return FileChoice::Cancel;
  SetDlgItemTextA(window_, IDOK, LoadText(IDS_INSTALL).c_str());
  return choice == Proceed ? FileChoice::Retry : FileChoice::Skip;
}

// The copy waits while a box is up; what stands behind it is the true figure,
// whatever the last repaint left out.
ViewAnswer DialogView::Ask(const char* question, bool ownedByView) {
  RepaintCopyDisplay(window_, state_.progress, true);
  int answer = TitledMessage(ownedByView ? window_ : nullptr, question, MB_YESNO);
  // The dialog took Cancel while a question without owner was open and has gone.
  if (!ownedByView && state_.quitConfirmed) {
    state_.userRequest = Cancel;
    return ViewAnswer::Stop;
  }
  return answer == IDYES ? ViewAnswer::Yes : ViewAnswer::No;
}

void DialogView::Notice(const char* text, NoticeStyle style) {
  RepaintCopyDisplay(window_, state_.progress, true);
  switch (style) {
    case NoticeStyle::Alert:
      StatusMessage(window_, text);
      return;
    case NoticeStyle::Error:
      TitledMessage(window_, text, MB_OK | MB_ICONHAND);
      return;
    case NoticeStyle::Plain:
      TitledMessage(window_, text, MB_OK);
      return;
  }
}

void DialogView::SystemNotice(const char* caption, const char* text, const char*) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void DialogView::Finished(InstallOutcomeValue outcome) { ShowFinalState(window_, state_, outcome); }

void DialogView::Stopped() {
  state_.uiState = Aborted;
  EndDialog(window_, 0);
}

int FileTypeIconResource(const char* source) {
  if (HasExtension(source, ".exe")) return IDI_PROGRAM;
  if (ContainsNoCase(source, ".str") >= 0) return IDI_TEXT_FILE;
  if (ContainsNoCase(source, ".dll") >= 0) return IDI_LIBRARY;
  if (ContainsNoCase(source, ".hlp") >= 0) return IDI_HELP_FILE;
  return IDI_OTHER_FILE;
}

HICON FileTypeIcon(DialogState& state, const char* source) {
  if (HasExtension(source, ".exe")) {
    SHFILEINFOA info = {};
    if (SHGetFileInfoA(source, 0, &info, sizeof info, SHGFI_ICON) != 0 && info.hIcon != nullptr) {
      // The previous shell icon is no longer shown once the caller takes this one.
      state.shellIcon.reset(info.hIcon);
      return info.hIcon;
    }
  }
  return ProgramIcon(FileTypeIconResource(source), &state);
}

bool PollCancel(HWND dialog, DialogState& state) {
  state.uiState = Busy;
  state.userRequest = Proceed;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) {
      state.userRequest = Cancel;
      break;
    }
    // Gone before it could be taken (a hook of the thread took it): nothing left to do.
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
    if (message.message == WM_QUIT) {
      // Taken by the second look: leave it for the loop that owns it.
      PostQuitMessage(static_cast<int>(message.wParam));
      state.userRequest = Cancel;
      break;
    }
    if (dialog == nullptr || !IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (state.userRequest == Cancel) break;
  }
  state.uiState = Ready;
  return state.userRequest == Cancel;
}
UserRequestValue WaitForUserChoice(HWND dialog, DialogState& state) {
  RepaintCopyDisplay(dialog, state.progress, true);
  ShowControl(dialog, IDC_SKIP_FILE, true);
  ShowControl(dialog, IDOK, true);
  EnableControl(dialog, IDOK, true);
  EnableControl(dialog, IDCANCEL, true);
  SetDefaultButton(dialog, IDCANCEL);
  SetFocus(DialogControl(dialog, IDCANCEL));
  SetDlgItemTextA(dialog, IDOK, LoadText(IDS_RETRY).c_str());
  state.userRequest = NoRequest;

  MSG message;
  for (;;) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      // The quit request belongs to the outermost loop; pass it on.
      PostQuitMessage(static_cast<int>(message.wParam));
      state.userRequest = NoRequest;
      break;
    }
    if (got == -1) break;
    if (dialog == nullptr || !IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    UserRequestValue request = state.userRequest;
    if (request == Proceed || request == Cancel || request == Skip) break;
  }
  EnableControl(dialog, IDOK, false);
  ShowControl(dialog, IDC_SKIP_FILE, false);
  return state.userRequest;
}
