#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

// One owner type for every kind of handle the installer opens: closed on every way
// out, never copied, moved when ownership passes on. Each kind names its "empty"
// value and how it is closed.
template <typename Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;

  UniqueHandle() = default;
  explicit UniqueHandle(Type handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Type get() const { return handle_; }
  bool valid() const { return handle_ != Traits::Empty(); }
  explicit operator bool() const { return valid(); }
  // For functions that hand out a handle through a pointer; the old one is closed.
  Type* put() {
    reset();
    return &handle_;
  }
  Type release() { return std::exchange(handle_, Traits::Empty()); }
  void reset(Type handle = Traits::Empty()) {
    if (valid()) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Type handle_ = Traits::Empty();
};

struct FileHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { CloseHandle(handle); }
};

struct KernelObjectTraits {
  using Type = HANDLE;
  static Type Empty() { return nullptr; }
  static void Close(Type handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
  using Type = HANDLE;
  static Type Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { FindClose(handle); }
};

struct KeyHandleTraits {
  using Type = HKEY;
  static Type Empty() { return nullptr; }
  static void Close(Type handle) { RegCloseKey(handle); }
};

struct LibraryHandleTraits {
  using Type = HMODULE;
  static Type Empty() { return nullptr; }
  static void Close(Type handle) { FreeLibrary(handle); }
};

struct IconHandleTraits {
  using Type = HICON;
  static Type Empty() { return nullptr; }
  static void Close(Type handle) { DestroyIcon(handle); }
};

// A SID from AllocateAndInitializeSid.
struct SidTraits {
  using Type = PSID;
  static Type Empty() { return nullptr; }
  static void Close(Type handle) { FreeSid(handle); }
};

// Memory a system function hands out with LocalAlloc (a security descriptor, an ACL).
template <typename Pointer>
struct LocalMemoryTraits {
  using Type = Pointer;
  static Type Empty() { return nullptr; }
  static void Close(Type handle) { LocalFree(handle); }
};

using UniqueFile = UniqueHandle<FileHandleTraits>;     // CreateFileA
using UniqueObject = UniqueHandle<KernelObjectTraits>;  // CreateMutexA, CreateEventA
using UniqueFind = UniqueHandle<FindHandleTraits>;     // FindFirstFileA
using UniqueKey = UniqueHandle<KeyHandleTraits>;       // RegOpenKeyExA, RegCreateKeyExA
using UniqueLibrary = UniqueHandle<LibraryHandleTraits>;  // LoadLibraryA
using UniqueIcon = UniqueHandle<IconHandleTraits>;     // SHGetFileInfoA's hIcon, not LoadIconA's
using UniqueSid = UniqueHandle<SidTraits>;             // AllocateAndInitializeSid
template <typename Pointer>
using UniqueLocal = UniqueHandle<LocalMemoryTraits<Pointer>>;  // LocalAlloc

// A window's device context from GetDC: released to that window on every way out.
// Apart from the other holders because its release needs the window as well.
class WindowDC {
 public:
  explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDC() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// A COM apartment on this thread while it lives. Only an initialisation that
// succeeded (S_FALSE too: the apartment was there already) is undone.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : started_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ComApartment() {
    if (started_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool started_;
};

// Sets the process error mode so that a drive without a medium gives an error code
// instead of a system dialog, and puts the previous mode back on every way out.
class FailCriticalErrors {
 public:
  FailCriticalErrors() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~FailCriticalErrors() { SetErrorMode(previous_); }
  FailCriticalErrors(const FailCriticalErrors&) = delete;
  FailCriticalErrors& operator=(const FailCriticalErrors&) = delete;

 private:
  UINT previous_;
};
