#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

// The hidden marker window of a running installer. A second start of the dialog
// finds it by its class and brings that installer to the front; a request to close
// (WM_CLOSE to it, the session ending) reaches a run without a dialog through it.
// Never shown, and never destroyed: it only has to exist while the run does.

extern const char kMarkerClass[];

// The dialog's marker, made on the calling thread, whose messages it shares.
void CreateMarkerWindow(HINSTANCE instance);

// The marker of a run without a dialog (the unattended install, the removal). Its
// window is made on a thread of its own, beside the run, so that no step of the run
// waits for the window system (under Wine, its desktop process). A close request
// (WM_CLOSE or WM_QUERYENDSESSION to the window, WM_ENDSESSION ending the session,
// WM_QUIT to the window's thread) only sets a flag there, which the run reads
// between its steps through requested().
class CloseRequests {
 public:
  CloseRequests() = default;
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;

  // Starts the window's thread and returns at once. `quitThread`, when not 0, also
  // gets WM_QUIT on each request: a run whose view reads its own message queue (the
  // removal's window) sees the request there as it always has. False when no
  // thread could be started; the run goes on without a marker.
  bool Start(HINSTANCE instance, DWORD quitThread = 0);

  // Whether a request to close has come; safe from any thread.
  bool requested() const;

  // What the window's thread and the owner share; it lives as long as either.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};
