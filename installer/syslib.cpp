/*
 * Binds system functions at run time and reads INI values, emptying the caller's buffer before the
 * system fills it. Shell folder queries use the full-path loader here only when shell32.dll is not
 * already in the process.
 */
#include "syslib.h"

#include "paths.h"

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SHGetFolderPathAFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

}  // namespace

void RestrictLibrarySearch() {
  // Missing on systems without the loader update; the full-path loads below still hold.
  auto setDefault = LookUpEntry<SetDefaultDllDirectoriesFn>(GetModuleHandleA("kernel32.dll"),
                                                            "SetDefaultDllDirectories");
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH] = "";
  UINT length = GetSystemDirectoryA(path, sizeof path);
  // A buffer that is too small yields the size needed, not a path, so a length of sizeof path or
  // more means failure.
  if (length == 0 || length >= sizeof path) return nullptr;
  if (!JoinPath(path, sizeof path, path, name)) return nullptr;
  return LoadLibraryA(path);
}

void GetShellFolder(int csidl, char* path) { QueryShellFolder(csidl, path); }

HRESULT QueryShellFolder(int csidl, char* path) {
  path[0] = '\0';
  HMODULE shell = GetModuleHandleA("shell32.dll");
  // Never freed, so the entry point looked up below stays valid.
  if (shell == nullptr) shell = LoadSystemLibrary("shell32.dll");
  auto getFolderPath = LookUpEntry<SHGetFolderPathAFn>(shell, "SHGetFolderPathA");
  if (getFolderPath == nullptr) return E_NOTIMPL;
  HRESULT result = getFolderPath(nullptr, csidl, nullptr, 0, path);
  path[MAX_PATH - 1] = '\0';
  return result;
}

DWORD ReadProfileValue(const char* file, const char* section, const char* key, const char* defaultValue,
                       char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  // A cut value returns size - 1: 259 for a 260-byte buffer.
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, file);
}
