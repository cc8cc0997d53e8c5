#pragma once

#include <windows.h>

#include <string>

// What the removal asks of the file system about a name or an open handle. The
// calls are virtual so that a test can stand in for links where the system cannot
// open a link itself (Wine opens what it leads to).
class RemovalFiles {
 public:
  virtual ~RemovalFiles() = default;
  // As GetFileAttributesA, the last error included.
  virtual DWORD Attributes(const std::string& path);
  // The name itself, a link included, never what a link leads to; the last error
  // says why not.
  virtual HANDLE Open(const std::string& path, DWORD access);
  virtual bool Look(HANDLE handle, BY_HANDLE_FILE_INFORMATION* found);
  // What the handle is of goes when the handle is closed.
  virtual bool RemoveOnClose(HANDLE handle);
};
