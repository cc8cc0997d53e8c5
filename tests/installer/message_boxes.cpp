#include "message_boxes.h"

#include <utility>

#include "wait.h"

namespace {

// The button's own notice, sent to the box. In a 32-bit test program under Wine's
// wow64 mode a BM_CLICK to a message box's button, posted or sent, was left without
// effect for good (after a failed GetNamedSecurityInfoA), while the box still
// handled this notice. A message box ends at once on it, so sending keeps the
// answerer waiting no longer than that. Not SMTO_ABORTIFHUNG: under qemu-i386 (the
// 32-bit lane) a box whose thread took over 5 s to build it counts as hung, the
// click is dropped, and the box is seen again; the bound is generous for the same
// reason (a bound, not an expected time).
constexpr DWORD kClickTimeoutMs = 30000;

void Click(HWND box, int id) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)),
                      SMTO_NORMAL, kClickTimeoutMs, &result);
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<int> answers, int otherwise, DWORD processId)
    : answers_(std::move(answers)), otherwise_(otherwise), processId_(processId), thread_([this] { Run(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() { stop(); }

std::vector<SeenBox> MessageBoxAnswerer::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool MessageBoxAnswerer::WaitForCount(size_t count, DWORD timeoutMs) {
  return WaitUntil([&] { return Seen().size() >= count; }, timeoutMs);
}

std::vector<SeenBox> MessageBoxAnswerer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return Seen();
}

void MessageBoxAnswerer::Run() {
  while (!stop_) {
    ui::MessageBoxInfo box;
    if (!ui::WaitForMessageBox(processId_, 100, &box)) continue;
    SeenBox seen;
    static_cast<ui::MessageBoxInfo&>(seen) = box;
    for (const ui::ButtonInfo& button : ui::ListButtons(box.window)) {
      if (button.visible) seen.buttons.push_back(button.text);
    }
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index = seen_.size();
      seen_.push_back(seen);
    }
    Click(box.window, index < answers_.size() ? answers_[index] : otherwise_);
    ui::WaitUntilGone(box.window, kClickTimeoutMs);
  }
}
