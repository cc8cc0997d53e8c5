#pragma once

#include <windows.h>

// The main dialog's small helpers: its status line and icon, its buttons, and the
// message boxes captioned with the product's title. They call nothing of the
// installer but its paths and texts, so the dialog, its view, the progress display,
// the removal's window and the uninstall program all use them and none calls back
// up. The install and the removal themselves reach them only through their views.
// What they keep between calls is the dialog's: it lives in the state the window
// keeps (DialogStateOf), and a window that keeps none is served without it.

struct DialogState;

// GetDlgItem, with the handle kept for the next call about the same dialog.
HWND DialogControl(HWND dialog, int id);

void ShowControl(HWND dialog, int id, bool show);
void EnableControl(HWND dialog, int id, bool enable);

// Makes the button the dialog's default push button, enabling it first.
void SetDefaultButton(HWND window, int id);

// An icon of the program's resources; `state`, when given, keeps it for the next call.
HICON ProgramIcon(int id, DialogState* state = nullptr);

// Draws `icon` at the top left of `control`, unless it was the last icon drawn and
// `force` is false.
void DrawStatusIcon(HWND window, HICON icon, bool force, int control);

// Puts `text` into the dialog's status line.
void SetStatusLine(HWND window, const char* text);
// Keeps `text` for the status line until FlushStatusLine; a SetStatusLine in between
// wins over it. The copy names each file this way, and the line is repainted as
// often as a person can read it, not once per file.
void SetStatusLineSoon(HWND window, const char* text);
void FlushStatusLine(HWND window);

// Shows text `id`, followed by `extra` when given, in the status line of `window`
// or, with `asMessage`, in a message box captioned with the title. A message for
// a window first makes Cancel its default button and shows the error icon.
void StatusText(HWND window, int id, bool asMessage, const char* extra);

// The message-box half of StatusText, for a text already composed.
void StatusMessage(HWND window, const char* text);

// A message box captioned with the title; the answer MessageBoxA gives. The status
// line of `owner` is brought up to date first: the box is about the file it names.
int TitledMessage(HWND owner, const char* text, UINT type);

// "Are you sure you want to quit Setup?"; true for Yes.
bool ConfirmQuit(HWND owner);
