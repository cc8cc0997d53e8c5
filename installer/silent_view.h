#pragma once

#include <string>

#include "view.h"

class CloseRequests;

// The view of a run that nobody watches: it shows no window and no message box on
// any path, and writes what a person would have been told to the install log.
// `activity` names the run in it ("installation", "removal"); every yes/no question
// gets `answer`; a failed file is retried a few times, then skipped. The run stops
// between two steps once `closeRequests` has a request to close (none: it never
// stops on its own).
class SilentView : public InstallView {
 public:
  explicit SilentView(const char* activity = "installation", ViewAnswer answer = ViewAnswer::Yes,
                      const CloseRequests* closeRequests = nullptr);

  void CreatingFolders(const char* targetFolder) override;
  void CopyStarting() override {}
  void FileSize(int64_t) override {}
  void ShowFile(const char*) override {}
  void FileDone(bool) override {}
  bool StopRequested() override;
  FileChoice AskAfterFailure(const char* source) override;
  ViewAnswer Ask(const char* question, bool ownedByView) override;
  void Notice(const char* text, NoticeStyle style) override;
  void SystemNotice(const char* caption, const char* text, const char* logLabel) override;
  void Finished(InstallOutcomeValue outcome) override;
  void Stopped() override;
  bool Unattended() const override { return true; }

 private:
  std::string activity_;
  std::string heading_;  // the activity capitalised, to begin a line
  ViewAnswer answer_;
  const CloseRequests* closeRequests_;
  bool stop_ = false;
  std::string failedSource_;
  int retries_ = 0;
};

// One line in the log for a text that may span several.
std::string OneLine(const char* text);
