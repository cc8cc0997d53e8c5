#include "message_boxes.h"

#include <utility>

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<int> answers, int otherwise, DWORD processId)
    : answers_(std::move(answers)), otherwise_(otherwise), processId_(processId), thread_([this] { Run(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() { stop(); }

std::vector<SeenBox> MessageBoxAnswerer::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool MessageBoxAnswerer::WaitForCount(size_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (Seen().size() < count) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(50);
  }
  return true;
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
    ui::PressButton(box.window, index < answers_.size() ? answers_[index] : otherwise_);
    // The same box must not be answered twice.
    DWORD start = GetTickCount();
    while (IsWindow(box.window) && IsWindowVisible(box.window) && GetTickCount() - start < 5000) Sleep(20);
  }
}
