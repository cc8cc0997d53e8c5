#include "silent_view.h"

#include <windows.h>

#include <cctype>

#include "log.h"
#include "marker_window.h"

namespace {

// A failed file is tried this many times more, this far apart, before it is left
// out as Skip File would leave it.
constexpr int kRetries = 3;
constexpr DWORD kRetryWaitMs = 500;

const char* OutcomeName(InstallOutcomeValue outcome) {
  switch (outcome) {
    case Clean:
      return "complete";
    case Problems:
      return "with problems";
    case Serious:
      break;
  }
  return "with serious problems";
}

}  // namespace

std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

SilentView::SilentView(const char* activity, ViewAnswer answer, const CloseRequests* closeRequests)
    : activity_(activity), heading_(activity), answer_(answer), closeRequests_(closeRequests) {
  if (!heading_.empty()) heading_[0] = static_cast<char>(toupper(static_cast<unsigned char>(heading_[0])));
}

void SilentView::CreatingFolders(const char* targetFolder) { InstallLogFormat("Making folders in %s", targetFolder); }

// No one can press Cancel; a request to close (WM_CLOSE to the marker window,
// WM_QUIT to its thread, the session ending) stops the run between files. The flag
// costs nothing to read, so it is read at every look.
bool SilentView::StopRequested() {
  if (!stop_ && closeRequests_ != nullptr && closeRequests_->requested()) stop_ = true;
  if (stop_) InstallLogFormat("A request to close reached the %s: stopping", activity_.c_str());
  return stop_;
}

FileChoice SilentView::AskAfterFailure(const char* source) {
  if (failedSource_ != source) {
    failedSource_ = source;
    retries_ = 0;
  }
  if (retries_ < kRetries) {
    ++retries_;
    InstallLogFormat("Retrying %s (%d of %d)", source, retries_, kRetries);
    Sleep(kRetryWaitMs);
    return FileChoice::Retry;
  }
  InstallLogFormat("Skipping %s after %d retries", source, kRetries);
  failedSource_.clear();
  return FileChoice::Skip;
}

// An installation answers yes: it installs what the script lists. A removal
// answers no: it keeps what it would have asked a person about.
ViewAnswer SilentView::Ask(const char* question, bool) {
  InstallLogFormat("Question: %s Answer: %s", OneLine(question).c_str(), answer_ == ViewAnswer::Yes ? "Yes" : "No");
  return answer_;
}

void SilentView::Notice(const char* text, NoticeStyle) { InstallLogFormat("Message: %s", OneLine(text).c_str()); }

void SilentView::SystemNotice(const char*, const char* text, const char* logLabel) {
  InstallLogFormat("%s: %s", logLabel, text);
}

void SilentView::Finished(InstallOutcomeValue outcome) {
  InstallLogFormat("%s finished %s", heading_.c_str(), OutcomeName(outcome));
}

void SilentView::Stopped() { InstallLogFormat("%s stopped before the end", heading_.c_str()); }
