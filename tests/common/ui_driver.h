#pragma once

// Plays the user of another process's windows from a test program: finds its
// windows and message boxes, reads and sets control texts, presses buttons.
// Everything works across processes through plain window messages, so the other
// program runs unchanged. Waits poll (wait.h) until their timeout in
// milliseconds; a window that is not found gives nullptr / false.

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace ui {

// Starts a program with the whole command line given (program path first, quoted
// where it holds spaces) in workingFolder (nullptr: the caller's). On success the
// caller owns process->hProcess and process->hThread.
bool StartProcess(const std::string& commandLine, const char* workingFolder, PROCESS_INFORMATION* process);

// Waits for the process to end; true and its exit code when it did in time.
bool WaitForExit(HANDLE process, DWORD timeoutMs, DWORD* exitCode);

// A top-level window of the process, hidden or not, whose class and title equal
// the given ones (nullptr matches any).
HWND FindTopLevelWindow(DWORD processId, const char* className, const char* title);
HWND WaitForTopLevelWindow(DWORD processId, const char* className, const char* title, DWORD timeoutMs);

std::string GetText(HWND window);  // WM_GETTEXT, no length limit of its own
std::string GetClass(HWND window);

// A visible message box ("#32770" holding a static text control 0xFFFF).
struct MessageBoxInfo {
  HWND window = nullptr;
  std::string caption;
  std::string text;  // control 0xFFFF
};
bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, MessageBoxInfo* box);
// True when the window is destroyed or hidden in time: an answered message box
// has gone, so that it is not answered twice.
bool WaitUntilGone(HWND window, DWORD timeoutMs);
// True when the process shows no message box for the whole time.
bool NoMessageBoxFor(DWORD processId, DWORD timeMs);
// True when the process, once it waits for input (WaitForInputIdle), shows no
// message box: a program that shows one waits for input with the box on the screen.
bool NoMessageBoxOnceIdle(HANDLE process, DWORD processId, DWORD timeoutMs);

struct ButtonInfo {
  int id;
  std::string text;
  bool visible;
};
// The push buttons (and other "Button" class controls) that are children of dialog.
std::vector<ButtonInfo> ListButtons(HWND dialog);

// Clicks the button with this control id (BM_CLICK); when the dialog has no such
// control, sends it WM_COMMAND with the id as if the button had been clicked.
bool PressButton(HWND dialog, int id);

std::string GetControlText(HWND dialog, int id);
// Whether a control is shown. A control the dialog does not hold is Missing, not
// Hidden: a control renumbered or removed fails a check that it is hidden.
enum class Visibility { Missing, Hidden, Shown };
Visibility ControlVisibility(HWND dialog, int id);
std::ostream& operator<<(std::ostream& out, Visibility visibility);
// Sets an edit's text (WM_SETTEXT); the edit tells its dialog through EN_CHANGE.
bool SetEditText(HWND dialog, int id, const char* text);

// A top-level dialog ("#32770") of the process, shown or not, that holds a control
// with this id; tells a program's own dialog from its message boxes of the same
// caption.
HWND FindDialogWithControl(DWORD processId, int controlId);
// The same, once it is visible.
HWND WaitForDialogWithControl(DWORD processId, int controlId, DWORD timeoutMs);
bool IsControlEnabled(HWND dialog, int id);  // false when there is no such control
// The dialog's default push button (DM_GETDEFID), 0 when it names none.
int GetDefaultButton(HWND dialog);

}  // namespace ui
