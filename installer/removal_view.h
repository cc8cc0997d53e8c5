#pragma once

#include <windows.h>

#include "view.h"

// The interactive removal's view: a small window in the installer's look (the
// title, Context.Title, as caption, the program icon, a status line naming each
// item as it goes, Cancel), and message boxes captioned with the title, owned by it.

class RemovalView : public InstallView {
 public:
  // Shows the window "REMOVE" of the resources of `instance`.
  explicit RemovalView(HINSTANCE instance);
  ~RemovalView() override;
  RemovalView(const RemovalView&) = delete;
  RemovalView& operator=(const RemovalView&) = delete;

  // The window, for boxes shown after the removal; nullptr when it could not be made.
  HWND window() const { return window_; }

  void CreatingFolders(const char* folder) override;
  void CopyStarting() override {}
  void FileSize(int64_t) override {}
  void ShowFile(const char* item) override;
  void FileDone(bool) override {}
  bool StopRequested() override;
  FileChoice AskAfterFailure(const char* item) override;
  ViewAnswer Ask(const char* question, bool ownedByView) override;
  void Notice(const char* text, NoticeStyle style) override;
  void Finished(InstallOutcomeValue outcome) override;
  void Stopped() override;
  bool Unattended() const override { return false; }

 private:
  void SetStatus(const char* text);

  HWND window_ = nullptr;
  bool stop_ = false;
};

// The window's procedure: Cancel and closing the window ask to stop.
INT_PTR CALLBACK RemovalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
