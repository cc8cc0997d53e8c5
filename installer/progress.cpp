/*
 * Turns the bytes of copied files into a percent label and a row of blobs on the dialog.
 * AdvanceProgress adds each file's size to the shared ProgressState and hands over to
 * RepaintCopyDisplay, which limits how often the controls are touched. The display stays hidden
 * until a positive total is known, and CompleteProgress alone writes 100%.
 */
#include "progress.h"

#include <cstdio>

#include "log.h"
#include "paths.h"
#include "dialog_status.h"

namespace {

// Used as a divisor below, so kBlobCount must not exceed 100, or this becomes 0.
constexpr int kPercentPerBlob = 100 / kBlobCount;

// Shows a hidden control. Blobs once lit stay lit.
void ShowNow(HWND dialog, int id) {
  HWND control = DialogControl(dialog, id);
  // The style bit is the control's own, so it counts as shown even while its dialog is hidden.
  if (control == nullptr || (GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0) return;
  ShowWindow(control, SW_SHOW);
  // The copy engine handles no messages while a file is copied, so paint now.
  UpdateWindow(control);
}

}  // namespace

void HideProgress(HWND dialog, ProgressState& progress) {
  progress.shown = false;
  ShowControl(dialog, kPercentLabel, false);
  ShowControl(dialog, kProgressFrame, false);
  for (int blob = 0; blob < kBlobCount; ++blob) ShowControl(dialog, kFirstBlob + blob, false);
}

void AdvanceProgress(HWND dialog, ProgressState& progress, int64_t totalBytes) {
  if (!progress.shown && totalBytes > 0) {
    progress.shown = true;
    SetDlgItemTextA(dialog, kPercentLabel, "0%");
    progress.shownPercent = 0;
    ShowNow(dialog, kPercentLabel);
    ShowNow(dialog, kProgressFrame);
  }
  // An empty file can bring up the 0% display but moves nothing. Past here totalBytes must still
  // be positive, as it was when shown was set.
  if (progress.currentFileSize <= 0 || !progress.shown) return;

  progress.bytesDone += progress.currentFileSize;
  double exact = static_cast<double>(progress.bytesDone) / static_cast<double>(totalBytes) * 100.0;
  // 100% belongs to the finishing step. Held before rounding: a total far too small
  // gives a ratio past the range of int.
  int percent = exact > 99.0 ? 99 : RoundToInt(exact);
  progress.lastPercent = percent;
  InstallLogFormat("%lld of %lld=%2f. File=%lld. iPercent=%d, blob=%d, next=%d",
                   static_cast<long long>(progress.bytesDone), static_cast<long long>(totalBytes), exact,
                   static_cast<long long>(progress.currentFileSize), percent, kPercentPerBlob,
                   percent / kPercentPerBlob);
  RepaintCopyDisplay(dialog, progress, false);
}

void RepaintCopyDisplay(HWND dialog, ProgressState& progress, bool force) {
  DWORD now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps. A skipped percentage is not lost:
  // lastPercent keeps it for the next repaint.
  if (!force && progress.repainted && now - progress.lastRepaint < kRepaintIntervalMs) return;
  progress.repainted = true;
  progress.lastRepaint = now;
  FlushStatusLine(dialog);
  if (!progress.shown || progress.lastPercent < 0 || progress.lastPercent == progress.shownPercent) return;
  char label[16];
  snprintf(label, sizeof label, "%u%%", static_cast<unsigned>(progress.lastPercent));
  SetDlgItemTextA(dialog, kPercentLabel, label);
  progress.shownPercent = progress.lastPercent;
  // Starts from the first blob because skipped repaints can jump several steps; ShowNow passes
  // over those already lit.
  for (int blob = 0; blob < progress.lastPercent / kPercentPerBlob; ++blob) ShowNow(dialog, kFirstBlob + blob);
}

void CompleteProgress(HWND dialog, ProgressState& progress) {
  // Forced, so a status line held back by the interval appears even when no progress was shown.
  RepaintCopyDisplay(dialog, progress, true);
  if (!progress.shown) return;
  for (int blob = 0; blob < kBlobCount; ++blob) ShowNow(dialog, kFirstBlob + blob);
  SetDlgItemTextA(dialog, kPercentLabel, "100%");
}
