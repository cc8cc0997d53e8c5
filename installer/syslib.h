#pragma once

#include <windows.h>

// The installer runs from a download folder that may hold planted libraries, so
// every library it binds at run time comes from the system folder only.

// Restricts the process's library search to the system folder. Called first thing.
void RestrictLibrarySearch();

// Loads a system library from the system folder (never the program's folder).
HMODULE LoadSystemLibrary(const char* name);

// An entry point of a library bound at run time, as its function type; nullptr when
// the library or the entry point is missing.
template <typename Fn>
Fn LookUpEntry(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// SHGetFolderPathA looked up at run time; `path` (MAX_PATH bytes) is left empty
// when the shell cannot name the folder. The result code is not examined.
void GetShellFolder(int csidl, char* path);
// The same, with the shell's answer: E_NOTIMPL when the shell lacks the function.
HRESULT QueryShellFolder(int csidl, char* path);

// An entry of an INI file other than the setup script (the install record, an
// earlier settings file), through the system's profile reader: names compared
// without case, values trimmed and unquoted, `defaultValue` when absent, values
// cut to the buffer. The returned length is what "present" means.
DWORD ReadProfileValue(const char* file, const char* section, const char* key, const char* defaultValue,
                       char* buffer, DWORD size);
