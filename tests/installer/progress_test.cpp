#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "log.h"
#include "progress.h"
#include "support.h"

namespace {

// A window with the dialog's progress controls, all hidden as the dialog opens.
class ProgressWindow {
 public:
  ProgressWindow() {
    window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    // The text 10% serves as a marker: a test that expects no display can tell that the label was
    // never written. For a child window the menu argument carries the control id.
    CreateWindowExA(0, "STATIC", "10%", WS_CHILD, 0, 0, 40, 16, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPercentLabel)), nullptr, nullptr);
    CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_GRAYFRAME, 0, 20, 170, 18, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressFrame)), nullptr, nullptr);
    for (int blob = 0; blob < kBlobCount; ++blob) {
      // Blobs are 8 wide and 8 apart, so they touch: the first starts at 4, the second at 12.
      CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_BLACKRECT, 4 + 8 * blob, 22, 8, 14, window_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstBlob + blob)), nullptr, nullptr);
    }
  }
  // Destroying the parent destroys its child controls as well.
  ~ProgressWindow() { DestroyWindow(window_); }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  HWND get() const { return window_; }
  // Reads the control's own style bit. IsWindowVisible would also ask the parent, which is never
  // shown here, and would answer no for each control.
  bool Visible(int id) const { return (GetWindowLongPtrA(GetDlgItem(window_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  std::string Label() const {
    char text[32] = "";
    GetDlgItemTextA(window_, kPercentLabel, text, sizeof text);
    return text;
  }
  int LitBlobs() const {
    int lit = 0;
    for (int blob = 0; blob < kBlobCount; ++blob) lit += Visible(kFirstBlob + blob) ? 1 : 0;
    return lit;
  }
  // Lit blobs must form one run from the left.
  bool BlobsFromTheLeft() const {
    // With n blobs lit, the first n must be the lit ones. If blobs 0 and 2 are lit, n is 2 and
    // blob 1 is dark, so the result is false.
    for (int blob = 0; blob < LitBlobs(); ++blob) {
      if (!Visible(kFirstBlob + blob)) return false;
    }
    return true;
  }

 private:
  HWND window_;
};

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be written before StartInstallLog, which is given this file; its debuglog path must
    // lead to the install.log that Log() reads.
    WriteFile(scratch_ / "setup.inf", "[program]\r\ndebuglog=..\\velox-tests\\progress\\install.log\r\n");
    StartInstallLog((scratch_ / "setup.inf").c_str());
  }

  // Counts the files as the copy engine does: each size known, then advanced, and
  // the display repainted when the phase ends.
  void CopyFiles(HWND dialog, int64_t total, const std::vector<int64_t>& sizes) {
    for (int64_t size : sizes) {
      // AdvanceProgress gets no size as an argument, so the state must hold it before the call.
      progress_.currentFileSize = size;
      AdvanceProgress(dialog, progress_, total);
    }
    RepaintCopyDisplay(dialog, progress_, true);
  }

  std::string Log() const { return ReadFile(scratch_ / "install.log"); }

  ScratchFolder scratch_{"progress"};
  ProgressState progress_;
};

// One row: the files in sizes are copied in turn, and label and blobs are what the display must
// show after the last one.
struct AdvanceCase {
  int64_t total;
  std::vector<int64_t> sizes;
  const char* label;
  int blobs;
};

TEST_F(ProgressTest, LabelAndBlobsFollowTheBytesCopied) {
  const int64_t kGiB = 1024LL * 1024 * 1024;
  // In these rows a blob stands for five full percent: 99 lights 19, 83 lights 16 and 4 lights
  // none. The last row comes to 2,621,440,000 percent, more than a 32-bit int can hold.
  const AdvanceCase cases[] = {
      {1000, {500}, "50%", 10},
      {1000, {996}, "99%", 19},          // 99.6 rounds to 100 and is held at 99
      {1000, {600, 600}, "99%", 19},     // a total that is too small stops at 99
      {1000, {45}, "5%", 1},             // 4.5 rounds up
      {10000, {449}, "4%", 0},           // 4.49 rounds down
      {1000, {0}, "0%", 0},              // an empty file shows the display and counts nothing
      {1000, {-1}, "0%", 0},             // a size never learnt counts nothing
      {1000, {100, 0, 150}, "25%", 5},
      {3 * kGiB, {2 * kGiB + kGiB / 2}, "83%", 16},  // totals and files past 2 GiB
      {1, {25 * 1024 * 1024}, "99%", 19},            // a ratio past the range of int
  };
  for (const AdvanceCase& c : cases) {
    ProgressWindow dialog;
    // Without a fresh state the bytes of the previous row would count towards this one.
    progress_ = ProgressState{};
    CopyFiles(dialog.get(), c.total, c.sizes);
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(dialog.Visible(kPercentLabel));
    EXPECT_TRUE(dialog.Visible(kProgressFrame));
    EXPECT_EQ(c.label, dialog.Label());
    EXPECT_EQ(c.blobs, dialog.LitBlobs());
    EXPECT_TRUE(dialog.BlobsFromTheLeft());
  }
}

TEST_F(ProgressTest, NoTotalNeverShowsTheDisplay) {
  for (int64_t total : {0LL, -5LL}) {
    ProgressWindow dialog;
    progress_ = ProgressState{};
    CopyFiles(dialog.get(), total, {500, 700});
    // Completing must not bring up the display either when there was no total.
    CompleteProgress(dialog.get(), progress_);
    EXPECT_FALSE(dialog.Visible(kPercentLabel));
    EXPECT_FALSE(dialog.Visible(kProgressFrame));
    EXPECT_EQ(0, dialog.LitBlobs());
    EXPECT_EQ("10%", dialog.Label());
    // The files add up to 1200 bytes, yet without a usable total nothing is counted.
    EXPECT_EQ(0, progress_.bytesDone);
  }
  EXPECT_EQ("", Log());
}

TEST_F(ProgressTest, LogsOneLinePerCountedFile) {
  ProgressWindow dialog;
  CopyFiles(dialog.get(), 1000, {500, 0, 496});
  std::string log = Log();
  // The leading space makes sure that the number is matched from its first digit.
  EXPECT_NE(std::string::npos, log.find(" 500 of 1000=50.000000. File=500. iPercent=50, blob=5, next=10\r\n"));
  // The ratio is logged unrounded, while iPercent is the value held at 99. The count is the sum of
  // both files, 500 + 496.
  EXPECT_NE(std::string::npos, log.find(" 996 of 1000=99.600000. File=496. iPercent=99, blob=5, next=19\r\n"));
  // The equals sign directly before the 0 keeps File=500. from matching, so this finds only a line
  // for the empty file.
  EXPECT_EQ(std::string::npos, log.find("File=0."));
}

TEST_F(ProgressTest, CompleteLightsEveryBlobAndShowsAHundred) {
  ProgressWindow dialog;
  CopyFiles(dialog.get(), 1000, {500});
  // Advancing stops at 99, so the jump from 50% to 100% has to come from this call.
  CompleteProgress(dialog.get(), progress_);
  EXPECT_EQ("100%", dialog.Label());
  EXPECT_EQ(kBlobCount, dialog.LitBlobs());
}

TEST_F(ProgressTest, HideProgressHidesEverythingAgain) {
  ProgressWindow dialog;
  // At 70% the display is up with part of its blobs lit, so there is something to hide.
  CopyFiles(dialog.get(), 1000, {700});
  HideProgress(dialog.get(), progress_);
  EXPECT_FALSE(progress_.shown);
  EXPECT_FALSE(dialog.Visible(kPercentLabel));
  EXPECT_FALSE(dialog.Visible(kProgressFrame));
  EXPECT_EQ(0, dialog.LitBlobs());
}

}  // namespace
