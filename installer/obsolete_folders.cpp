#include "obsolete_folders.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "plan.h"
#include "protected_folders.h"

namespace {

const char kSection[] = "DeleteFolders";


bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Removes a junction or symbolic link itself; RemoveDirectory and DeleteFile never
// follow it.
bool RemoveLink(const std::string& path, DWORD attributes) {
  InstallLogFormat("Removing the link %s, not what it points to", path.c_str());
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(path.c_str()) != FALSE;
  return DeleteFileA(path.c_str()) != FALSE;
}

// The shell's delete walks into linked folders and empties their targets, so every
// link inside the tree goes first, on its own.
void RemoveNestedLinks(const std::string& folder) {
  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!search.valid()) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    if (IsLink(found.dwFileAttributes)) {
      RemoveLink(path, found.dwFileAttributes);
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveNestedLinks(path);
    }
  } while (FindNextFileA(search.get(), &found));
}

// The path as the file system resolves it: "." and ".." applied, short names
// lengthened where the folder exists. Empty when it cannot be worked out.
std::string ResolvedPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return std::string();
  char longPath[MAX_PATH];
  length = GetLongPathNameA(full, longPath, sizeof longPath);
  if (length == 0 || length >= sizeof longPath) return full;
  return longPath;
}

// The Windows folder itself or anything below it, by the folder's resolved name.
bool InWindowsFolder(const std::string& path) {
  char windows[MAX_PATH] = "";
  CopyText(windows, sizeof windows, Context.WindowsFolder);
  if (windows[0] == '\0') {
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows) return false;
  }
  std::string folder = ResolvedPath(windows);
  if (folder.empty()) folder = windows;
  if (folder.back() != '\\') folder += '\\';
  std::string candidate = path;
  if (candidate.back() != '\\') candidate += '\\';
  return candidate.size() >= folder.size() && _strnicmp(candidate.c_str(), folder.c_str(), folder.size()) == 0;
}

// True when `path` is one of `installed` or a folder on the way to one.
bool HoldsInstalled(const std::string& path, const std::vector<std::string>& installed) {
  const std::string folder = WithBackslash(path);
  for (const std::string& file : installed) {
    if (_stricmp(file.c_str(), path.c_str()) == 0) return true;
    if (file.size() > folder.size() && _strnicmp(file.c_str(), folder.c_str(), folder.size()) == 0) return true;
  }
  return false;
}

// Empties `folder` of all but what `installed` names and the folders on the way.
void RemoveAllBut(const std::string& folder, const std::vector<std::string>& installed) {
  std::vector<std::pair<std::string, DWORD>> entries;
  {
    WIN32_FIND_DATAA found;
    UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search.valid()) return;
    do {
      if (!IsDotName(found.cFileName)) entries.emplace_back(folder + "\\" + found.cFileName, found.dwFileAttributes);
    } while (FindNextFileA(search.get(), &found));
  }
  for (const auto& entry : entries) {
    const bool folderEntry = (entry.second & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsLink(entry.second);
    if (folderEntry && HoldsInstalled(entry.first, installed)) {
      RemoveAllBut(entry.first, installed);
    } else if (folderEntry) {
      DeleteFolderTree(entry.first.c_str(), true);
    } else if (!HoldsInstalled(entry.first, installed)) {
      if (IsLink(entry.second)) {
        RemoveLink(entry.first, entry.second);
      } else {
        if (entry.second & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(entry.first.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(entry.first.c_str());
      }
    }
  }
}

}  // namespace

const char kProtectedFolderRefusal[] = "is a protected folder";

const char* CheckDeleteFolderValue(const char* value, std::string& fullPath) {
  const char* refusal = DeleteFolderValueRefusal(Context.TargetFolder, value, fullPath);
  if (refusal != nullptr) return refusal;
  std::string target = WithBackslash(Context.TargetFolder);

  // A linked folder on the way down would take the deletion out of the target folder.
  for (size_t at = fullPath.find('\\', target.size()); at != std::string::npos;
       at = fullPath.find('\\', at + 1)) {
    DWORD attributes = GetFileAttributesA(fullPath.substr(0, at).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) break;
    if (IsLink(attributes)) return "leads through a link";
  }
  // Deleting a folder deletes what it holds: a user's AppData holds their Roaming
  // and Local folders.
  std::string resolved = ResolvedPath(fullPath);
  if (IsProtectedFolder(fullPath.c_str()) || (!resolved.empty() && IsProtectedFolder(resolved.c_str()))) {
    return kProtectedFolderRefusal;
  }
  if (HoldsProtectedFolder(fullPath.c_str()) || (!resolved.empty() && HoldsProtectedFolder(resolved.c_str()))) {
    return "holds a protected folder";
  }
  // With a drive root as the target, a value could name the system's own folders.
  if (InWindowsFolder(resolved.empty() ? fullPath : resolved)) return "lies in the Windows folder";
  return nullptr;
}

void RemoveListedFolders(const std::vector<std::string>& values, const std::vector<std::string>* installed) {
  for (size_t index = 0; index < values.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const char* value = values[index].c_str();
    std::string fullPath;
    const char* refusal = CheckDeleteFolderValue(value, fullPath);
    // A protected folder named as it is stays without a word, as it always did.
    if (refusal != nullptr && refusal != kProtectedFolderRefusal) {
      InstallLogFormat("[%s] %d=%s not removed: %s", kSection, number, value, refusal);
    }
    if (refusal != nullptr) continue;
    std::string folder = fullPath;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (installed != nullptr && HoldsInstalled(folder, *installed)) {
      RemoveAllBut(folder, *installed);
    } else {
      DeleteFolderTree(fullPath.c_str(), true);
    }
  }
}

bool DeleteFolderTree(const char* path, bool permanent) {
  if (path == nullptr || path[0] == '\0') return false;
  if (HoldsProtectedFolder(path)) return false;
  std::string folder = path;
  if (folder.back() == '\\') folder.pop_back();
  // The protected set holds paths as the shell writes them; a folder reached by
  // another spelling (short names, "..", repeated separators) is protected as well.
  std::string resolved = ResolvedPath(folder);
  if (!resolved.empty() && HoldsProtectedFolder(resolved.c_str())) return false;

  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsLink(attributes)) return RemoveLink(folder, attributes);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveNestedLinks(folder);

  std::vector<char> from(folder.begin(), folder.end());
  from.push_back('\0');
  from.push_back('\0');  // the shell takes a list closed by a second zero
  SHFILEOPSTRUCTA operation = {};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.data();
  operation.pTo = nullptr;
  // No error dialog either: a folder that cannot be removed stays without a word.
  operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  if (!permanent) operation.fFlags |= FOF_ALLOWUNDO;
  operation.fAnyOperationsAborted = FALSE;
  operation.hNameMappings = nullptr;
  operation.lpszProgressTitle = nullptr;
  return SHFileOperationA(&operation) == 0;
}
