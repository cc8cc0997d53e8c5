#include "texts.h"

#include <windows.h>

#include "context.h"
#include "paths.h"

namespace {

char loadedText[kCaptionSize];

}  // namespace

const char* LoadText(int id) {
  loadedText[0] = '\0';
  LoadStringA(Context.Instance, id, loadedText, kCaptionSize - 1);
  return loadedText;
}

void ComposeText(int id, const char* extra, char* buffer, int size) {
  if (buffer == nullptr || size < 2) return;
  buffer[0] = '\0';
  LoadStringA(Context.Instance, id, buffer, size - 1);
  if (extra != nullptr) AppendText(buffer, size, extra);
}
