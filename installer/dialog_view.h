#pragma once

#include <windows.h>

#include "copy.h"
#include "file_table.h"
#include "view.h"

// The main dialog as the view of a run: the status line and icon, the progress
// display, Retry/Skip File/Cancel in the dialog's own buttons, and message boxes
// captioned with the title. A view without a window shows its boxes without owner.

class DialogView : public InstallView {
 public:
  explicit DialogView(HWND window) : window_(window) {}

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

 private:
  HWND window_;
};

// Lets the dialog handle its pending messages; true when it asked to cancel.
bool PollCancel(HWND dialog);

// Offers Retry (the OK button), Skip File and Cancel and waits for one: Proceed,
// Skip, Cancel, or NoRequest when the message loop ended first.
UserRequestValue WaitForUserChoice(HWND dialog);

// Turns the dialog into its final state: the outcome's text and icon, a completed
// progress bar and a single Finish button.
void ShowFinalState(HWND dialog, InstallOutcomeValue outcome);

// The icon shown while the file is copied: the shell's own icon for a program,
// else the program's icon resource that FileTypeIconResource names.
HICON FileTypeIcon(const char* source);
int FileTypeIconResource(const char* source);

// Frees the shell icon FileTypeIcon keeps, as the process's end would.
void ForgetFileTypeIcon();
