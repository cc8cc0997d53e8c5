/*
 * Writes the main dialog's status line and icon, manages its buttons and shows message boxes under
 * the title. Cached handles and waiting text live in the window's DialogState; without one,
 * controls are looked up anew and text is written at once. SetStatusLineSoon parks a text, which
 * FlushStatusLine or the next TitledMessage puts on screen unless a direct SetStatusLine has
 * dropped it. StatusText composes into the shared Context.ScratchText and hands that to the status
 * line or to StatusMessage.
 */
#include "dialog_status.h"

#include <cstring>
#include <string>

#include "context.h"
#include "dialog_state.h"
#include "handles.h"
#include "paths.h"
#include "resource.h"
#include "texts.h"

HWND DialogControl(HWND dialog, int id) {
  // GetDlgItem asks the window server for the dialog's children every time.
  DialogState* state = DialogStateOf(dialog);
  if (state == nullptr) return GetDlgItem(dialog, id);
  auto found = state->controls.find(id);
  // Windows can reuse the handle value of a destroyed control, so a kept handle must also still
  // have this dialog as its parent.
  if (found != state->controls.end() && IsWindow(found->second) && GetParent(found->second) == dialog) {
    return found->second;
  }
  HWND control = GetDlgItem(dialog, id);
  if (control != nullptr) state->controls[id] = control;
  return control;
}

void ShowControl(HWND dialog, int id, bool show) { ShowWindow(DialogControl(dialog, id), show ? SW_SHOW : SW_HIDE); }

void EnableControl(HWND dialog, int id, bool enable) { EnableWindow(DialogControl(dialog, id), enable); }

void SetDefaultButton(HWND window, int id) {
  HWND button = DialogControl(window, id);
  // Comes before the early return, so a button that is already the default but disabled still gets
  // enabled.
  if (!IsWindowEnabled(button)) EnableWindow(button, TRUE);
  LRESULT current = SendMessageA(window, DM_GETDEFID, 0, 0);
  // The reply holds DC_HASDEFID in its high word and the id in its low word; with no default
  // button it is 0.
  if (HIWORD(current) == DC_HASDEFID && LOWORD(current) == id) return;
  SendMessageA(window, DM_SETDEFID, id, 0);
  InvalidateRect(button, nullptr, TRUE);
  UpdateWindow(button);
}

HICON ProgramIcon(int id, DialogState* state) {
  // Loading a shared icon again gives the same handle, after several server round
  // trips under Wine; the copy asks for one per file.
  if (state != nullptr) {
    auto found = state->icons.find(id);
    if (found != state->icons.end()) return found->second;
  }
  HICON icon = LoadIconA(Context.Instance, MAKEINTRESOURCEA(id));
  if (icon != nullptr && state != nullptr) state->icons[id] = icon;
  return icon;
}

void DrawStatusIcon(HWND window, HICON icon, bool force, int control) {
  if (window == nullptr || icon == nullptr) return;
  DialogState* state = DialogStateOf(window);
  if (state != nullptr) {
    // One icon is remembered per window, not per control: drawing the same icon in a second
    // control needs `force`.
    if (icon == state->lastDrawnIcon && !force) return;
    state->lastDrawnIcon = icon;
  }
  HWND area = DialogControl(window, control);
  // The background must be erased and painted before the icon is drawn; a paint left pending would
  // wipe the icon out again.
  InvalidateRect(area, nullptr, TRUE);
  UpdateWindow(area);
  WindowDC dc(area);
  if (!dc) return;
  SetMapMode(dc.get(), MM_TEXT);
  DrawIcon(dc.get(), 0, 0, icon);
}

void SetStatusLine(HWND window, const char* text) {
  if (DialogState* state = DialogStateOf(window)) state->statusPending = false;
  SetWindowTextA(DialogControl(window, IDC_STATUS_LINE), text);
}

void SetStatusLineSoon(HWND window, const char* text) {
  DialogState* state = DialogStateOf(window);
  if (state == nullptr) {
    SetStatusLine(window, text);
    return;
  }
  state->statusPending = true;
  // Copied, so the caller may pass a local buffer; a newer text replaces one still waiting.
  state->pendingStatus = text;
}

void FlushStatusLine(HWND window) {
  DialogState* state = DialogStateOf(window);
  if (state == nullptr || !state->statusPending) return;
  // A copy: SetStatusLine drops what is pending.
  const std::string text = state->pendingStatus;
  SetStatusLine(window, text.c_str());
}

void StatusText(HWND window, int id, bool asMessage, const char* extra) {
  if (Context.Title[0] == '\0') CopyText(Context.Title, sizeof Context.Title, "Setup");
  ComposeText(id, extra, Context.ScratchText, kScratchSize);
  if (!asMessage) {
    SetStatusLine(window, Context.ScratchText);
    return;
  }
  StatusMessage(window, Context.ScratchText);
}

void StatusMessage(HWND window, const char* text) {
  if (Context.Title[0] == '\0') CopyText(Context.Title, sizeof Context.Title, "Setup");
  char message[kScratchSize];
  CopyText(message, sizeof message, text);
  MessageBeep(0xFFFFFFFF);
  if (window != nullptr) {
    SetDefaultButton(window, IDCANCEL);
    SetFocus(DialogControl(window, IDCANCEL));
    HICON stop = LoadIconA(nullptr, IDI_HAND);
    // Kept so that a later repaint of the dialog shows this icon too.
    if (DialogState* state = DialogStateOf(window)) state->currentIcon = stop;
    DrawStatusIcon(window, stop, false, IDC_STATUS_ICON);
  }
  TrimTrailingWhite(message);
  size_t length = strlen(message);
  // Tested after trimming, so "Retry? " still counts as a question and gets Yes and No; other
  // text, even an empty one, gets OK.
  bool question = length > 0 && message[length - 1] == '?';
  // The answer to a question shown here changes nothing.
  TitledMessage(window, message, question ? MB_YESNO : MB_OK | MB_ICONINFORMATION);
}

int TitledMessage(HWND owner, const char* text, UINT type) {
  // The box is about the file the status line names.
  FlushStatusLine(owner);
  return MessageBoxA(owner, text, Context.Title, type);
}

// A box that could not be shown returns 0, which counts as not quitting.
bool ConfirmQuit(HWND owner) { return TitledMessage(owner, LoadText(IDS_CONFIRM_QUIT).c_str(), MB_YESNO) == IDYES; }

