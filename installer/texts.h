#pragma once

#include <windows.h>

// The installer's numbered texts, all from its string table, and the dialog's
// status line.

// Text `id` in a buffer shared by every call (at most 98 characters); the next
// call overwrites it.
const char* LoadText(int id);

// Shows text `id`, followed by `extra` when given, in the status line of `window`
// or, with `asMessage`, in a message box captioned with the title. A message for
// a window first makes Cancel its default button and shows the error icon.
void StatusText(HWND window, int id, bool asMessage, const char* extra);

// Puts `text` into the dialog's status line.
void SetStatusLine(HWND window, const char* text);
