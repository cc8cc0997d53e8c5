#pragma once

#include <windows.h>

#include <cstdint>

// The dialog's progress display: a percentage label and a bar of 20 blobs that
// follow the bytes copied against the total the setup script announces.

// What one dialog's display counts and shows; the dialog's state holds it.
struct ProgressState {
  bool shown = false;
  int64_t bytesDone = 0;
  int64_t currentFileSize = -1;  // -1 while unknown
  int lastPercent = -1;
  // What the label shows, which lags behind lastPercent between two repaints.
  int shownPercent = -1;
  bool repainted = false;
  DWORD lastRepaint = 0;  // GetTickCount of the last repaint
};

// Controls of the dialog "OPEN".
constexpr int kPercentLabel = 419;
constexpr int kProgressFrame = 1000;
constexpr int kFirstBlob = 1001;
constexpr int kBlobCount = 20;

// Hides the label, the frame and the blobs; the dialog calls it when it opens.
void HideProgress(HWND dialog, ProgressState& progress);
// Counts the current file's size after a file was copied or skipped; `totalBytes`
// is the script's announced total (none, 0 or less: the display stays hidden).
void AdvanceProgress(HWND dialog, ProgressState& progress, int64_t totalBytes);
// Lights every blob and shows 100% when the display is shown.
void CompleteProgress(HWND dialog, ProgressState& progress);

// Repaints what changed in the copy's display (the status line of SetStatusLineSoon,
// the percentage, the blobs) when the last repaint is kRepaintIntervalMs old, or at
// once with `force`: the dialog's view forces it before every box and choice it
// shows (a question, a message, Retry/Skip File/Cancel, the quit question) and at
// the end, so the copy never waits behind a figure a skipped repaint left.
constexpr DWORD kRepaintIntervalMs = 30;
// A copy about as long as the repaint interval, or longer: its file is named at once.
constexpr int64_t kLargeFileBytes = 16 << 20;
void RepaintCopyDisplay(HWND dialog, ProgressState& progress, bool force);
