#pragma once

// Pictures of the screen for a person to look at, as 24-bit .bmp files; false when
// the screen could not be read or the file not written.

#include <windows.h>

#include <string>

// Has the window and its children paint now, on their own thread, and returns
// once they have: a picture taken next shows what they were last told.
void PaintNow(HWND window);
// The same for every visible top-level window of a process.
void PaintProcessWindows(DWORD processId);

// `area` in screen coordinates.
bool SaveScreenArea(const RECT& area, const std::string& path);
// The window as it is on the screen (there is no window manager, so no frame),
// painted first.
bool SaveWindowShot(HWND window, const std::string& path);
// The whole screen.
bool SaveScreenshot(const std::string& path);
