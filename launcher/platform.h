#pragma once

// What the launcher's portable code (the JNI sequence, the link reader) asks of the
// system it runs on. platform_win.cpp supplies it for lnvelox; the native host that
// proves the JNI sequence against a real VM on Linux links its own in its place.

#include <string>

// A message box with no owner and only OK.
void ShowLauncherMessage(const char* text, const char* caption);

// A word of the command line as the UTF-16 units of a Java string, from the
// platform's own narrow text (Windows: the ANSI code page). The VM's NewStringUTF
// would read the same bytes as modified UTF-8, where C0 8A is a line feed and C0 80
// a NUL.
std::u16string ToJavaUnits(const char* text);
