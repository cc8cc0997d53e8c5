/*
 * Loads texts from the string table into fixed buffers that start out empty, so a missing text
 * gives an empty string.
 */
#include "texts.h"

#include <windows.h>

#include "context.h"
#include "paths.h"

std::string LoadText(int id) {
  char text[kCaptionSize] = "";
  LoadStringA(Context.Instance, id, text, kCaptionSize - 1);
  return text;
}

void ComposeText(int id, const char* extra, char* buffer, int size) {
  if (buffer == nullptr || size < 2) return;
  buffer[0] = '\0';
  LoadStringA(Context.Instance, id, buffer, size - 1);
  if (extra != nullptr) AppendText(buffer, size, extra);
}
