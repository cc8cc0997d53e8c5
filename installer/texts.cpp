#include "texts.h"

#include <windows.h>

#include "context.h"

namespace {

char loadedText[kCaptionSize];

}  // namespace

const char* LoadText(int id) {
  loadedText[0] = '\0';
  LoadStringA(Context.Instance, id, loadedText, kCaptionSize - 1);
  return loadedText;
}
