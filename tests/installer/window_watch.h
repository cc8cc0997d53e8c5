#pragma once

// Watching this test process's own windows from a second thread, while the thread
// under test sits in a message box or a shell operation.

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui_driver.h"

// Answers every message box this process shows with its OK button and keeps what
// each one said, until the object is destroyed or stop() is called.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher();
  ~MessageBoxCatcher();
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

  struct Seen {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;  // texts of the visible buttons
  };
  // Ends the watch and returns every box seen.
  std::vector<Seen> stop();

 private:
  void watch();

  std::atomic<bool> running_{true};
  std::vector<Seen> seen_;
  std::thread thread_;
};

// Notes every visible top-level window of this process while it runs.
class WindowWatcher {
 public:
  WindowWatcher();
  ~WindowWatcher();
  WindowWatcher(const WindowWatcher&) = delete;
  WindowWatcher& operator=(const WindowWatcher&) = delete;

  // Ends the watch; the class names of the windows seen (once each).
  std::vector<std::string> stop();

 private:
  std::atomic<bool> running_{true};
  std::vector<std::string> seen_;
  std::thread thread_;
};
