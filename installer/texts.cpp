#include "texts.h"

#include <cstring>

#include "context.h"
#include "dialog.h"
#include "paths.h"
#include "resource.h"

namespace {

char loadedText[kCaptionSize];

}  // namespace

const char* LoadText(int id) {
  loadedText[0] = '\0';
  LoadStringA(Context.Instance, id, loadedText, kCaptionSize - 1);
  return loadedText;
}

void SetStatusLine(HWND window, const char* text) { SetWindowTextA(DialogControl(window, IDC_STATUS_LINE), text); }

void StatusText(HWND window, int id, bool asMessage, const char* extra) {
  if (Context.Title[0] == '\0') CopyText(Context.Title, sizeof Context.Title, "Setup");
  Context.ScratchText[0] = '\0';
  LoadStringA(Context.Instance, id, Context.ScratchText, kScratchSize - 1);
  if (extra != nullptr) AppendText(Context.ScratchText, sizeof Context.ScratchText, extra);
  if (!asMessage) {
    SetStatusLine(window, Context.ScratchText);
    return;
  }

  MessageBeep(0xFFFFFFFF);
  if (window != nullptr) {
    SetDefaultButton(window, IDCANCEL);
    SetFocus(GetDlgItem(window, IDCANCEL));
    Context.CurrentIcon = LoadIconA(nullptr, IDI_HAND);
    DrawStatusIcon(window, Context.CurrentIcon, false, IDC_STATUS_ICON);
  }
  TrimTrailingWhite(Context.ScratchText);
  size_t length = strlen(Context.ScratchText);
  bool question = length > 0 && Context.ScratchText[length - 1] == '?';
  // The answer to a question shown here changes nothing.
  MessageBoxA(window, Context.ScratchText, Context.Title, question ? MB_YESNO : MB_OK | MB_ICONINFORMATION);
}
