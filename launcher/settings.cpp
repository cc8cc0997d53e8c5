#include "settings.h"

#include <shlobj.h>

#include <cstring>
#include <string.h>

#include "find_handle.h"
#include "trust.h"

LauncherState g_launcher;

namespace {

constexpr size_t kMaxPathLength = MAX_PATH - 1;

using SHGetFolderPathAFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

}  // namespace

std::string LauncherFolder() {
  char modulePath[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(g_launcher.instance, modulePath, sizeof modulePath);
  if (length == 0 || length >= sizeof modulePath) return std::string();
  std::string folder(modulePath, length);
  size_t separator = folder.find_last_of("\\/:");
  folder.erase(separator == std::string::npos ? 0 : separator + 1);
  RemoveTrailingBackslashes(folder);
  return folder;
}

void NormalizeFolder(std::string& folder) {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  folder += '\\';
}

void RemoveTrailingBackslashes(std::string& path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
}

void ComputeSettingsPath() {
  char folder[MAX_PATH] = "";
  HMODULE shell = GetModuleHandleA("shell32.dll");
  if (shell == nullptr) shell = LoadLibraryA("shell32.dll");
  if (shell != nullptr) {
    auto getFolderPath = reinterpret_cast<SHGetFolderPathAFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathA")));
    if (getFolderPath != nullptr) {
      // The result code says nothing the empty buffer would not.
      getFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
      folder[sizeof folder - 1] = '\0';
    }
  }
  std::string path(folder);
  NormalizeFolder(path);
  path += "npvelox.ini";
  // Without the folder the name would lead to the current drive's root, where any
  // user may put a file; a folder so long that the name no longer fits is the same.
  if (folder[0] == '\0' || path.size() > kMaxPathLength) path.clear();
  memcpy(g_launcher.settingsPath, path.c_str(), path.size() + 1);
}

InstalledFile ResolveInstalledFile(const char* key, const char* fileName, const char* defaultPath) {
  // One byte more than a path can use, so that a value that does not fit shows.
  char value[MAX_PATH + 1] = "";
  DWORD length = 0;
  if (g_launcher.settingsPath[0] != '\0') {
    length = GetPrivateProfileStringA("Setup", key, "", value, sizeof value, g_launcher.settingsPath);
  }
  // A recorded path too long for a path buffer is passed over rather than cut.
  if (length > 0 && length <= kMaxPathLength) {
    std::string recorded(value, length);
    if (!trust::IsAbsoluteLocalPath(recorded)) return {recorded, FileSource::Refused};
    return {recorded, FileSource::Settings};
  }

  std::string found = FindFileUnderFolder(LauncherFolder(), fileName);
  if (!found.empty()) return {found, FileSource::Search};
  return {defaultPath, FileSource::Default};
}

std::string FindFileUnderFolder(const std::string& folder, const char* fileName) {
  // Normalised, an empty text would name the current drive's root, and the walk
  // would cover the whole drive: the launcher's own folder was simply not obtained.
  if (folder.empty()) return std::string();
  std::string base = folder;
  NormalizeFolder(base);
  std::string pattern = base + "*.*";
  if (pattern.size() > kMaxPathLength) return std::string();

  WIN32_FIND_DATAA entry;
  UniqueFind search(FindFirstFileA(pattern.c_str(), &entry));
  if (!search.valid()) return std::string();

  const size_t nameLength = strlen(fileName);
  do {
    const char* name = entry.cFileName;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    std::string path = base + name;
    if (path.size() > kMaxPathLength) continue;
    if (strlen(name) == nameLength && _stricmp(name, fileName) == 0) return path;
    // A link or junction may lead back into the tree; the walk stays out of it.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      std::string inner = FindFileUnderFolder(path, fileName);
      if (!inner.empty()) return inner;
    }
  } while (FindNextFileA(search.get(), &entry));
  return std::string();
}
