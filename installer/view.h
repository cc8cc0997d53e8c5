#pragma once

#include <cstdint>

#include "context.h"

// What a run tells the person installing and asks them. The run, and every step
// below it (browser discovery and the access-right calls among them), reaches a
// window, a message box or the message queue only through this interface, so the
// same run serves the dialog and an unattended install.

// The answer to a yes/no question; Stop when the run must end instead (a quit was
// settled while the question was open).
enum class ViewAnswer { Yes, No, Stop };

// After a file failed: try it again, leave it out, or stop the run.
enum class FileChoice { Retry, Skip, Cancel };

// How a notice is shown in the dialog: an alert in the dialog's own style (beep,
// Cancel made the default, the stop icon), an error box, or a plain box.
enum class NoticeStyle { Alert, Error, Plain };

// What a removal tells as it goes; the install's own view serves it too, for the
// removal of what an earlier install left.
class RemovalView {
 public:
  virtual ~RemovalView() = default;

  // The current item's size in bytes as far as it is known, -1 while it is not.
  virtual void FileSize(int64_t bytes) = 0;
  // `item` is handled next.
  virtual void ShowFile(const char* item) = 0;
  // The current item is done (`skipped` false) or was left.
  virtual void FileDone(bool skipped) = 0;
  // Handles what is pending between items; true when the run must stop.
  virtual bool StopRequested() = 0;
  // Every item was handled; the run ends with `outcome`.
  virtual void Finished(InstallOutcomeValue outcome) = 0;
  // The run stopped before the end at the user's request.
  virtual void Stopped() = 0;
};

class InstallView : public RemovalView {
 public:
  // The target folder and the script's folders are about to be made.
  virtual void CreatingFolders(const char* targetFolder) = 0;
  // The folders are made; the files come next.
  virtual void CopyStarting() = 0;
  // `source` failed to install.
  virtual FileChoice AskAfterFailure(const char* source) = 0;
  // `ownedByView` false: the question stands on its own (the dialog shows it without
  // an owner window).
  virtual ViewAnswer Ask(const char* question, bool ownedByView) = 0;
  virtual void Notice(const char* text, NoticeStyle style) = 0;
  // Every file was handled; the installation ends with `outcome`.
  virtual void Finished(InstallOutcomeValue outcome) = 0;
  // The run stopped before the end at the user's request.
  virtual void Stopped() = 0;
  // Nobody watches the run: what a person would be asked, the run settles itself.
  virtual bool Unattended() const = 0;
  // A failure of the system's services that the person is told of in a box of its
  // own: `caption` and `text` as given, OK only, no owner window. A run nobody
  // watches logs "`logLabel`: `text`" instead.
  virtual void SystemNotice(const char* caption, const char* text, const char* logLabel) = 0;
};
