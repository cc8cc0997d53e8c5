#pragma once

#include <windows.h>

#include "view.h"

// The interactive removal's view: a small window in the installer's look (the
// title, Context.Title, as caption, the program icon, a status line naming each
// item as it goes, Cancel); the question whether to stop is a message box
// captioned with the title, owned by it.

class RemovalWindow : public RemovalView {
 public:
  // Shows the window "REMOVE" of the resources of `instance`.
  explicit RemovalWindow(HINSTANCE instance);
  ~RemovalWindow() override;
  RemovalWindow(const RemovalWindow&) = delete;
  RemovalWindow& operator=(const RemovalWindow&) = delete;

  // The window, for boxes shown after the removal; nullptr when it could not be made.
  HWND window() const { return window_; }

  void FileSize(int64_t) override {}
  void ShowFile(const char* item) override;
  void FileDone(bool) override {}
  bool StopRequested() override;
  void Finished(InstallOutcomeValue outcome) override;
  void Stopped() override;

 private:
  void SetStatus(const char* text);

  HWND window_ = nullptr;
  bool stop_ = false;
};

// The window's procedure: Cancel and closing the window ask to stop.
INT_PTR CALLBACK RemovalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
