#pragma once

#include <windows.h>

#include "copy.h"
#include "dialog_state.h"
#include "file_table.h"
#include "view.h"

// The main dialog as the view of a run: the status line and icon, the progress
// display, Retry/Skip File/Cancel in the dialog's own buttons, and message boxes
// captioned with the title. A view without a window shows its boxes without owner.

class DialogView : public InstallView {
 public:
  // `state` is the one the dialog keeps (DialogStateOf(window)) when it keeps one:
  // the buttons pass their requests to the view through it.
  DialogView(HWND window, DialogState& state) : window_(window), state_(state) {}

  void CreatingFolders(const char* targetFolder) override;
  void CopyStarting() override;
  void FileSize(int64_t bytes) override;
  void ShowFile(const char* source) override;
  void FileDone(bool skipped) override;
  bool StopRequested() override;
  FileChoice AskAfterFailure(const char* source) override;
  ViewAnswer Ask(const char* question, bool ownedByView) override;
  void Notice(const char* text, NoticeStyle style) override;
  void SystemNotice(const char* caption, const char* text, const char* logLabel) override;
  void Finished(InstallOutcomeValue outcome) override;
  void Stopped() override;
  bool Unattended() const override { return false; }

 private:
  HWND window_;
  DialogState& state_;
};

// Lets the dialog handle its pending messages; true when it asked to cancel.
bool PollCancel(HWND dialog, DialogState& state);

// Offers Retry (the OK button), Skip File and Cancel and waits for one: Proceed,
// Skip, Cancel, or NoRequest when the message loop ended first.
UserRequestValue WaitForUserChoice(HWND dialog, DialogState& state);

// Turns the dialog into its final state: the outcome's text and icon, a completed
// progress bar and a single Finish button.
void ShowFinalState(HWND dialog, DialogState& state, InstallOutcomeValue outcome);

// The icon shown while the file is copied: the shell's own icon for a program,
// which `state` keeps until the next one, else the program's icon resource that
// FileTypeIconResource names.
HICON FileTypeIcon(DialogState& state, const char* source);
int FileTypeIconResource(const char* source);
