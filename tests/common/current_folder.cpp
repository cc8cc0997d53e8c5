/*
 * Reads the process's current folder through Windows and restores it by scope: the constructor
 * saves the path before any move, and the destructor sets it again.
 */
#include "current_folder.h"

#include <windows.h>

#include <vector>

std::string CurrentFolder() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::vector<char> folder(size + 1, '\0');
  DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data());
  // A failed call gives length 0 and so an empty string.
  return std::string(folder.data(), length < folder.size() ? length : 0);
}

CurrentFolderRestorer::CurrentFolderRestorer() : saved_(CurrentFolder()) {}

CurrentFolderRestorer::CurrentFolderRestorer(const std::string& folder) : saved_(CurrentFolder()) {
  SetCurrentDirectoryA(folder.c_str());
}

CurrentFolderRestorer::~CurrentFolderRestorer() { SetCurrentDirectoryA(saved_.c_str()); }
