// Shows a window with an EDIT control and lets it paint, then exits with 0. Wine's
// wow64 mode (32-bit programs under wine64) crashes in gdi32 when an EDIT control
// first paints; the 32-bit test lane runs this probe to learn whether the
// installer's main dialog, which holds edit fields, can be shown.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HWND window = CreateWindowExA(0, "STATIC", "edit probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 120,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 2;
  HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "C:\\Program Files\\Velox", WS_CHILD | WS_VISIBLE, 10, 10,
                              260, 24, window, nullptr, instance, nullptr);
  if (edit == nullptr) return 3;
  UpdateWindow(window);
  UpdateWindow(edit);
  DWORD start = GetTickCount();
  MSG message;
  while (GetTickCount() - start < 500) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(20);
  }
  DestroyWindow(window);
  return 0;
}
