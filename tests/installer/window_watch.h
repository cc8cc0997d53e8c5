#pragma once

// Watching this test process's own windows from a second thread, while the thread
// under test sits in a shell operation. Message boxes: message_boxes.h.

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui_driver.h"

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
