/*
 * Collects the class names of this process's visible top-level windows by polling from a second
 * thread. In each pass EnumWindows fills a local list, from which new names go into seen_. stop()
 * joins the thread before it reads seen_, so the list needs no lock.
 */
#include "window_watch.h"

#include <algorithm>

namespace {

struct VisibleWindows {
  DWORD processId;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
  auto* visible = reinterpret_cast<VisibleWindows*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == visible->processId && IsWindowVisible(window)) visible->windows.push_back(window);
  return TRUE;
}

}  // namespace

// thread_ is declared last in the class, so running_ and seen_ are ready before the thread uses
// them.
WindowWatcher::WindowWatcher()
    : thread_([this] {
        while (running_) {
          VisibleWindows visible{GetCurrentProcessId(), {}};
          EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&visible));
          for (HWND window : visible.windows) {
            std::string name = ui::GetClass(window);
            if (std::find(seen_.begin(), seen_.end(), name) == seen_.end()) seen_.push_back(name);
          }
          Sleep(5);
        }
      }) {}

WindowWatcher::~WindowWatcher() { stop(); }

// A repeated call, such as the destructor's, skips the join and returns the same names.
std::vector<std::string> WindowWatcher::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  return seen_;
}
