#pragma once

// Answers the message boxes of a process (this one, by default) on a thread of
// its own while a test goes on, and keeps what each box said.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui_driver.h"

// A box as it was answered.
struct SeenBox : ui::MessageBoxInfo {
  std::vector<std::string> buttons;  // texts of the visible buttons
};

class MessageBoxAnswerer {
 public:
  // Presses answers[i] in the i-th box, then `otherwise` in every later one.
  explicit MessageBoxAnswerer(std::vector<int> answers = {}, int otherwise = IDOK,
                              DWORD processId = GetCurrentProcessId());
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  // The boxes answered so far.
  std::vector<SeenBox> Seen();
  // Waits until `count` boxes have been answered; false after the timeout.
  bool WaitForCount(size_t count, DWORD timeoutMs);
  // Ends the watch and returns every box seen.
  std::vector<SeenBox> stop();

 private:
  void Run();

  std::vector<int> answers_;
  int otherwise_;
  DWORD processId_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::thread thread_;
};
