#include "progress.h"

#include <cstdio>

#include "context.h"
#include "log.h"
#include "paths.h"
#include "dialog_status.h"

ProgressState Progress = {false, 0, -1, -1};

namespace {

constexpr int kPercentPerBlob = 100 / kBlobCount;

// What the label shows, which lags behind lastPercent between two repaints.
int shownPercent = -1;
bool repainted;
DWORD lastRepaint;  // GetTickCount of the last repaint

// Shows a hidden control. Blobs once lit stay lit.
void ShowNow(HWND dialog, int id) {
  HWND control = DialogControl(dialog, id);
  if (control == nullptr || (GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0) return;
  ShowWindow(control, SW_SHOW);
  // The copy engine handles no messages while a file is copied, so paint now.
  UpdateWindow(control);
}

}  // namespace

void HideProgress(HWND dialog) {
  Progress.shown = false;
  ShowControl(dialog, kPercentLabel, false);
  ShowControl(dialog, kProgressFrame, false);
  for (int blob = 0; blob < kBlobCount; ++blob) ShowControl(dialog, kFirstBlob + blob, false);
}

void AdvanceProgress(HWND dialog) {
  if (!Progress.shown && Context.BytesToCopy > 0) {
    Progress.shown = true;
    SetDlgItemTextA(dialog, kPercentLabel, "0%");
    shownPercent = 0;
    ShowNow(dialog, kPercentLabel);
    ShowNow(dialog, kProgressFrame);
  }
  if (Progress.currentFileSize <= 0 || !Progress.shown) return;

  Progress.bytesDone += Progress.currentFileSize;
  double exact = static_cast<double>(Progress.bytesDone) / static_cast<double>(Context.BytesToCopy) * 100.0;
  // 100% belongs to the finishing step. Held before rounding: a total far too small
  // gives a ratio past the range of int.
  int percent = exact > 99.0 ? 99 : RoundToInt(exact);
  Progress.lastPercent = percent;
  InstallLogFormat("%lld of %lld=%2f. File=%lld. iPercent=%d, blob=%d, next=%d",
                   static_cast<long long>(Progress.bytesDone), static_cast<long long>(Context.BytesToCopy), exact,
                   static_cast<long long>(Progress.currentFileSize), percent, kPercentPerBlob,
                   percent / kPercentPerBlob);
  RepaintCopyDisplay(dialog, false);
}

void RepaintCopyDisplay(HWND dialog, bool force) {
  DWORD now = GetTickCount();
  if (!force && repainted && now - lastRepaint < kRepaintIntervalMs) return;
  repainted = true;
  lastRepaint = now;
  FlushStatusLine(dialog);
  if (!Progress.shown || Progress.lastPercent < 0 || Progress.lastPercent == shownPercent) return;
  char label[16];
  snprintf(label, sizeof label, "%u%%", static_cast<unsigned>(Progress.lastPercent));
  SetDlgItemTextA(dialog, kPercentLabel, label);
  shownPercent = Progress.lastPercent;
  for (int blob = 0; blob < Progress.lastPercent / kPercentPerBlob; ++blob) ShowNow(dialog, kFirstBlob + blob);
}

void CompleteProgress(HWND dialog) {
  RepaintCopyDisplay(dialog, true);
  if (!Progress.shown) return;
  for (int blob = 0; blob < kBlobCount; ++blob) ShowNow(dialog, kFirstBlob + blob);
  SetDlgItemTextA(dialog, kPercentLabel, "100%");
}
