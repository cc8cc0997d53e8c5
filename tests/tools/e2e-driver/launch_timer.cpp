// launch-timer PLUGIN COUNT NAME=VALUE...: a browser stand-in that measures how
// long a page takes to get the launcher running. It loads the plug-in as a browser
// does and, COUNT times, creates an instance with the given attributes and waits
// for the launcher's hidden window (class "START Class"), which the launcher makes
// first thing; then it closes that launcher and destroys the instance. A second
// thread watches for the window, which may come before or after NPP_New returns (the
// plug-in starts the launcher and does not wait for it).
// Prints, per run, the time from calling NPP_New to the window and to its return.
#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "nphost.h"

namespace {

const char kLauncherWindowClass[] = "START Class";

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool CloseLauncher(HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  DWORD start = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - start > 30000) return false;
    Sleep(5);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: launch-timer PLUGIN COUNT NAME=VALUE...\n");
    return 2;
  }
  int count = atoi(argv[2]);
  nphost::Attributes attributes;
  for (int i = 3; i < argc; ++i) {
    std::string attribute = argv[i];
    size_t equals = attribute.find('=');
    if (equals == std::string::npos) return 2;
    attributes.Add(attribute.substr(0, equals), attribute.substr(equals + 1));
  }

  // Browsers have the shell loaded; the plug-in finds npvelox.ini through it.
  LoadLibraryA("shell32.dll");
  // The plug-in loaded and started as the tests' browser stand-in does it.
  nphost::Browser browser(argv[1]);
  if (!browser.Start()) return 3;

  int result = 0;
  for (int run = 1; run <= count && result == 0; ++run) {
    // A launcher left from elsewhere would be taken for this run's.
    while (HWND old = FindWindowA(kLauncherWindowClass, nullptr)) {
      if (!CloseLauncher(old)) return 5;
    }
    NPP_t instance{};
    std::atomic<bool> stop{false};
    LARGE_INTEGER start, returned, running{};
    HWND launcher = nullptr;
    // Watches from before the call, so that a window made while NPP_New still runs
    // is timed when it appears.
    std::thread watcher([&] {
      DWORD waited = GetTickCount();
      while (!stop && GetTickCount() - waited < 30000) {
        if ((launcher = FindWindowA(kLauncherWindowClass, nullptr)) != nullptr) {
          QueryPerformanceCounter(&running);
          return;
        }
        Sleep(1);
      }
    });
    QueryPerformanceCounter(&start);
    NPError created = browser.New(&instance, attributes);
    QueryPerformanceCounter(&returned);
    if (created != NPERR_NO_ERROR) stop = true;
    watcher.join();
    if (created != NPERR_NO_ERROR) {
      result = 4;
      break;
    }
    browser.Destroy(&instance);
    if (launcher == nullptr) {
      printf("run %d: no launcher within 30 s\n", run);
      result = 5;
      break;
    }
    printf("run %d launcher-window-ms %.1f npp-new-ms %.1f\n", run, Milliseconds(start, running),
           Milliseconds(start, returned));
    fflush(stdout);
    if (!CloseLauncher(launcher)) result = 5;
  }
  browser.Shutdown();
  return result;
}
