#pragma once

// The process's current folder, which tests move and must put back.

#include <string>

// Without a trailing backslash, except at a drive's root.
std::string CurrentFolder();

// Notes the current folder and makes it current again when it goes out of scope,
// whatever happened in between; with a folder, makes that one current meanwhile.
class CurrentFolderRestorer {
 public:
  CurrentFolderRestorer();
  explicit CurrentFolderRestorer(const std::string& folder);
  ~CurrentFolderRestorer();
  CurrentFolderRestorer(const CurrentFolderRestorer&) = delete;
  CurrentFolderRestorer& operator=(const CurrentFolderRestorer&) = delete;

 private:
  std::string saved_;
};
