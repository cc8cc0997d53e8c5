/*
 * Copies a rectangle of the screen into a bitmap and writes its pixels as an uncompressed BMP
 * file. The window and whole-screen variants only work out the rectangle and pass it to
 * SaveScreenArea. Small holder structs release the GDI handles on every return path. Painting is a
 * separate step: SaveWindowShot does it itself, while callers of the other two must ask for it
 * first.
 */
#include "screenshot.h"

#include <cstdio>
#include <vector>

namespace {

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
};

struct MemoryDc {
  HDC dc;
  explicit MemoryDc(HDC like) : dc(CreateCompatibleDC(like)) {}
  ~MemoryDc() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

struct Bitmap {
  HBITMAP handle;
  ~Bitmap() {
    if (handle != nullptr) DeleteObject(handle);
  }
};

BOOL CALLBACK PaintIfOfProcess(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId) && IsWindowVisible(window)) PaintNow(window);
  // TRUE keeps the enumeration going, as a process can own several top-level windows.
  return TRUE;
}

}  // namespace

void PaintNow(HWND window) {
  // RDW_UPDATENOW sends WM_PAINT to each window that needs it and waits for the
  // answer, also across threads and processes.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void PaintProcessWindows(DWORD processId) {
  EnumWindows(PaintIfOfProcess, static_cast<LPARAM>(processId));
}

bool SaveScreenArea(const RECT& area, const std::string& path) {
  int width = area.right - area.left;
  int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  ScreenDc screen;
  if (screen.dc == nullptr) return false;
  MemoryDc memory(screen.dc);
  Bitmap bitmap{CreateCompatibleBitmap(screen.dc, width, height)};
  if (memory.dc == nullptr || bitmap.handle == nullptr) return false;
  HGDIOBJ previous = SelectObject(memory.dc, bitmap.handle);
  // CAPTUREBLT takes in layered windows, which a plain SRCCOPY may leave out.
  bool copied =
      BitBlt(memory.dc, 0, 0, width, height, screen.dc, area.left, area.top, SRCCOPY | CAPTUREBLT) != FALSE;
  // GetDIBits needs a bitmap that is not selected into a device context, and DeleteObject cannot
  // delete one that is.
  SelectObject(memory.dc, previous);
  if (!copied) return false;

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up rows, as BMP files keep them
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<unsigned char> pixels(static_cast<size_t>(rowBytes) * height);
  BITMAPINFO info{};
  info.bmiHeader = header;
  if (GetDIBits(memory.dc, bitmap.handle, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height) return false;

  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;  // "BM"
  fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
  fileHeader.bfSize = fileHeader.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(&fileHeader, sizeof fileHeader, 1, file) == 1 && fwrite(&header, sizeof header, 1, file) == 1 &&
                 fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
  // fclose comes first so that the file is closed even after a failed write; its own result counts
  // because buffered bytes may reach the disk only then.
  return fclose(file) == 0 && written;
}

bool SaveWindowShot(HWND window, const std::string& path) {
  PaintNow(window);
  RECT frame;
  return GetWindowRect(window, &frame) && SaveScreenArea(frame, path);
}

bool SaveScreenshot(const std::string& path) {
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return SaveScreenArea(screen, path);
}
