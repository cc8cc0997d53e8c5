/*
 * Deletes a folder tree with one silent shell operation, after trimming the path and checking that
 * it exists.
 */
#include "remove_tree.h"

#include <windows.h>
#include <shellapi.h>

void RemoveTree(const std::string& folder) {
  std::string from = folder;
  while (!from.empty() && from.back() == '\\') from.pop_back();
  // A path of backslashes alone is empty by now and deletes nothing.
  if (from.empty() || GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  from.push_back('\0');  // the operation takes a list closed by a second zero
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationA(&operation);
}
