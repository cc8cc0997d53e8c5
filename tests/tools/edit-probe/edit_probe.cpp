// What the installer's dialog needs from the system, probed in a program of the
// build's own architecture: the 32-bit test lane runs it first, to learn that the
// 32-bit Wine (the classic one under qemu-i386) runs a 32-bit program here at all,
// and the other two tell where a Wine cannot show the dialog (wine64's wow64 mode
// could not: an EDIT control crashed in gdi32 when it first painted, and LoadIconA
// failed for every module). Exit code 0 when it works:
//   edit-probe start  returns at once: a 32-bit program starts;
//   edit-probe        shows a dialog with an edit field and lets it paint;
//   edit-probe icon   loads an icon resource.
#include <windows.h>

namespace {

INT_PTR CALLBACK ProbeProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  if (lstrcmpiA(commandLine, "start") == 0) return 0;
  if (lstrcmpiA(commandLine, "icon") == 0) return LoadIconA(instance, MAKEINTRESOURCEA(1)) != nullptr ? 0 : 4;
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
