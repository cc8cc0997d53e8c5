/*
 * Makes an invisible window that can be found by its class name, either on the caller's thread
 * with default handling or on a thread of its own that turns close requests into a flag.
 * CloseRequests::Start passes a counted reference to that thread, which makes the window and pumps
 * its messages; a request then ends in Shared::Request, and requested() reads the result from the
 * run's side.
 */
#include "marker_window.h"

const char kMarkerClass[] = "QBX Installer";

struct CloseRequests::Shared {
  HINSTANCE instance = nullptr;
  DWORD quitThread = 0;
  std::atomic<bool> requested{false};

  // The flag is stored before WM_QUIT is posted, so a run woken by that message already reads true
  // from requested().
  void Request() {
    requested.store(true);
    if (quitThread != 0) PostThreadMessageA(quitThread, WM_QUIT, 0, 0);
  }
};

namespace {

void MakeMarker(HINSTANCE instance, WNDPROC procedure, void* data) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kMarkerClass;
  RegisterClassA(&windowClass);
  CreateWindowExA(0, kMarkerClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, data);
}

LRESULT CALLBACK CloseRequestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
  }
  auto* shared = reinterpret_cast<CloseRequests::Shared*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (shared != nullptr &&
      (message == WM_CLOSE || message == WM_QUERYENDSESSION || (message == WM_ENDSESSION && wParam != FALSE))) {
    shared->Request();
    // TRUE agrees to the end of the session. The 0 for WM_CLOSE keeps DefWindowProcA from
    // destroying the window, so a later request still finds it.
    return message == WM_QUERYENDSESSION ? TRUE : 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI CloseRequestThread(void* parameter) {
  // This thread's share keeps what the window points to alive until the process
  // ends, whenever the owner lets go of its own.
  std::unique_ptr<std::shared_ptr<CloseRequests::Shared>> handed(
      static_cast<std::shared_ptr<CloseRequests::Shared>*>(parameter));
  const std::shared_ptr<CloseRequests::Shared> shared = *handed;
  handed.reset();
  MakeMarker(shared->instance, CloseRequestProc, shared.get());
  MSG message;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) break;
    // WM_QUIT to this thread, or a close posted to the thread rather than to the
    // window, asks as much as a close to the window does.
    if (got == 0 || (message.hwnd == nullptr && (message.message == WM_CLOSE || message.message == WM_ENDSESSION))) {
      shared->Request();
      // GetMessageA returns 0 for that one WM_QUIT only, so the loop can go on and the marker
      // stays.
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

void CreateMarkerWindow(HINSTANCE instance) { MakeMarker(instance, DefWindowProcA, nullptr); }

bool CloseRequests::Start(HINSTANCE instance, DWORD quitThread) {
  shared_ = std::make_shared<Shared>();
  shared_->instance = instance;
  shared_->quitThread = quitThread;
  // CreateThread takes a raw pointer, so the reference travels in a heap copy; the thread frees
  // it, or the failure branch below does.
  auto* handed = new std::shared_ptr<Shared>(shared_);
  HANDLE thread = CreateThread(nullptr, 0, CloseRequestThread, handed, 0, nullptr);
  if (thread == nullptr) {
    delete handed;
    return false;
  }
  CloseHandle(thread);
  return true;
}

bool CloseRequests::requested() const { return shared_ != nullptr && shared_->requested.load(); }
