#pragma once

#include <windows.h>

#include <utility>

// The launcher's owner of a FindFirstFileA search: closed on every way out, never
// copied, moved when ownership passes on. INVALID_HANDLE_VALUE is its empty value.
class UniqueFind {
 public:
  UniqueFind() = default;
  explicit UniqueFind(HANDLE handle) : handle_(handle) {}
  ~UniqueFind() { reset(); }
  UniqueFind(const UniqueFind&) = delete;
  UniqueFind& operator=(const UniqueFind&) = delete;
  UniqueFind(UniqueFind&& other) noexcept : handle_(other.release()) {}
  UniqueFind& operator=(UniqueFind&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) FindClose(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
