// Shows a dialog with an edit field (as the installer's main dialog has one) and
// lets it paint, then exits with 0. In Wine's wow64 mode (32-bit programs under
// wine64) an EDIT control crashes in gdi32 when it first paints; the 32-bit test
// lane runs this probe to learn whether the installer's dialog can be shown.
#include <windows.h>

namespace {

INT_PTR CALLBACK ProbeProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HWND dialog = CreateDialogParamA(instance, "PROBE", nullptr, ProbeProc, 0);
  if (dialog == nullptr) return 2;
  SetDlgItemTextA(dialog, 100, "C:\\Program Files\\Velox");
  UpdateWindow(dialog);
  DWORD start = GetTickCount();
  MSG message;
  while (GetTickCount() - start < 500) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageA(dialog, &message)) DispatchMessageA(&message);
    }
    Sleep(20);
  }
  DestroyWindow(dialog);
  return 0;
}
