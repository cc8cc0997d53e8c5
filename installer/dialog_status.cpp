#include "dialog_status.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "context.h"
#include "handles.h"
#include "paths.h"
#include "resource.h"
#include "texts.h"

namespace {

HICON lastDrawnIcon;
// DialogControl's handles, for the dialog they belong to.
HWND controlsOf;
std::map<int, HWND> controls;
// ProgramIcon's icons by module and resource.
std::map<std::pair<HINSTANCE, int>, HICON> loadedIcons;

HWND pendingStatusWindow;
std::string pendingStatus;

}  // namespace

HWND DialogControl(HWND dialog, int id) {
  // GetDlgItem asks the window server for the dialog's children every time.
  if (dialog != controlsOf) {
    controls.clear();
    controlsOf = dialog;
  }
  auto found = controls.find(id);
  if (found != controls.end() && IsWindow(found->second) && GetParent(found->second) == dialog) return found->second;
  HWND control = GetDlgItem(dialog, id);
  if (control != nullptr) controls[id] = control;
  return control;
}

void ShowControl(HWND dialog, int id, bool show) { ShowWindow(DialogControl(dialog, id), show ? SW_SHOW : SW_HIDE); }

void EnableControl(HWND dialog, int id, bool enable) { EnableWindow(DialogControl(dialog, id), enable); }

void SetDefaultButton(HWND window, int id) {
  HWND button = DialogControl(window, id);
  if (!IsWindowEnabled(button)) EnableWindow(button, TRUE);
  LRESULT current = SendMessageA(window, DM_GETDEFID, 0, 0);
  if (HIWORD(current) == DC_HASDEFID && LOWORD(current) == id) return;
  SendMessageA(window, DM_SETDEFID, id, 0);
  InvalidateRect(button, nullptr, TRUE);
  UpdateWindow(button);
}

HICON ProgramIcon(int id) {
  // Loading a shared icon again gives the same handle, after several server round
  // trips under Wine; the copy asks for one per file.
  auto name = std::make_pair(Context.Instance, id);
  auto found = loadedIcons.find(name);
  if (found != loadedIcons.end()) return found->second;
  HICON icon = LoadIconA(Context.Instance, MAKEINTRESOURCEA(id));
  if (icon != nullptr) loadedIcons[name] = icon;
  return icon;
}

void DrawStatusIcon(HWND window, HICON icon, bool force, int control) {
  if (window == nullptr || icon == nullptr) return;
  if (icon == lastDrawnIcon && !force) return;
  lastDrawnIcon = icon;
  HWND area = DialogControl(window, control);
  InvalidateRect(area, nullptr, TRUE);
  UpdateWindow(area);
  WindowDC dc(area);
  if (!dc) return;
  SetMapMode(dc.get(), MM_TEXT);
  DrawIcon(dc.get(), 0, 0, icon);
}

void SetStatusLine(HWND window, const char* text) {
  pendingStatusWindow = nullptr;
  SetWindowTextA(DialogControl(window, IDC_STATUS_LINE), text);
}

void SetStatusLineSoon(HWND window, const char* text) {
  pendingStatusWindow = window;
  pendingStatus = text;
}

void FlushStatusLine() {
  if (pendingStatusWindow == nullptr) return;
  SetStatusLine(pendingStatusWindow, pendingStatus.c_str());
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
    Context.CurrentIcon = LoadIconA(nullptr, IDI_HAND);
    DrawStatusIcon(window, Context.CurrentIcon, false, IDC_STATUS_ICON);
  }
  TrimTrailingWhite(message);
  size_t length = strlen(message);
  bool question = length > 0 && message[length - 1] == '?';
  // The answer to a question shown here changes nothing.
  TitledMessage(window, message, question ? MB_YESNO : MB_OK | MB_ICONINFORMATION);
}

int TitledMessage(HWND owner, const char* text, UINT type) {
  // The box is about the file the status line names.
  FlushStatusLine();
  return MessageBoxA(owner, text, Context.Title, type);
}

bool ConfirmQuit(HWND owner) { return TitledMessage(owner, LoadText(IDS_CONFIRM_QUIT), MB_YESNO) == IDYES; }

void ForgetDialogHandles() {
  lastDrawnIcon = nullptr;
  controlsOf = nullptr;
  controls.clear();
  loadedIcons.clear();
}
