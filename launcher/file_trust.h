#pragma once

// Whether a file or folder that another account could have made or changed may be
// believed. The facts come from a handle opened without following links, so that
// what was judged is what is then read.

#include <windows.h>

#include <string>

// The facts the rule decides on.
struct ObjectFacts {
  bool plain = false;  // no reparse point, and a file has exactly one name
  PSID owner = nullptr;
  PACL dacl = nullptr;  // null: no access list, so every account may do anything
};

// Trusted: plain, owned by Administrators, SYSTEM, TrustedInstaller or user, and no
// other account granted a right that changes, replaces or re-permits the object.
bool IsTrustedObject(const ObjectFacts& facts, PSID user);

// The account this process runs for, or null. Kept for the process's life.
PSID ProcessUser();

// A handle's facts and the security descriptor they point into; freed on every way out.
class ObjectSecurity {
 public:
  ObjectSecurity() = default;
  ~ObjectSecurity() { LocalFree(descriptor_); }
  ObjectSecurity(const ObjectSecurity&) = delete;
  ObjectSecurity& operator=(const ObjectSecurity&) = delete;

  // False when the system cannot answer; such an object is not trusted.
  bool Read(HANDLE handle);
  const ObjectFacts& facts() const { return facts_; }
  ObjectFacts& facts() { return facts_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  ObjectFacts facts_;
};

// Answers the facts of an open handle. Tests replace it: Wine reports every file as
// owned by the user and derives access lists from Unix modes.
using ObjectFactsReader = bool (*)(HANDLE handle, ObjectSecurity& security);
extern ObjectFactsReader g_readObjectFacts;

// The launcher's owner of a file or folder handle; INVALID_HANDLE_VALUE is empty.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(HANDLE handle) : handle_(handle) {}
  ~UniqueFile() { reset(); }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  UniqueFile(UniqueFile&& other) noexcept : handle_(other.release()) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

enum class FileTrust { Missing, Trusted, Refused };

// Opens the file for reading without following a link and judges it. A trusted
// file stays open in held, shared for reading only: while it is held nobody can
// change, rename or delete it, so the name still leads to the file judged.
FileTrust OpenTrustedFile(const std::string& path, UniqueFile& held);

// "X:\..." and nothing else: no relative path, no UNC or device spelling.
bool IsAbsoluteLocalPath(const std::string& path);

// True when every folder of path below the drive root exists and is trusted: no
// other account could have made or could replace the file's place.
bool IsFolderChainTrusted(const std::string& path);
