#include "platform.h"

#include <windows.h>

#include <cstring>

void ShowLauncherMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

// The plug-in's words are in the ANSI code page, and a link's words were turned into
// it on the way in, so both give the client the same string for the same text.
std::u16string ToJavaUnits(const char* text) {
  const int length = static_cast<int>(strlen(text));
  if (length == 0) return std::u16string();
  int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (wideLength <= 0) return std::u16string();
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, length, &wide[0], wideLength);
  return std::u16string(wide.begin(), wide.end());
}
