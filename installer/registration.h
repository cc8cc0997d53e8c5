#pragma once

#include <windows.h>

#include <string>
#include <vector>

class InstallView;

// Registration of self-registering libraries (COM servers) that the setup script
// lists under [register], right after they are copied.

// True when the file is not listed or was registered; false (after a message)
// when a listed file could not be loaded, has no DllRegisterServer, or that
// entry point did not answer S_OK.
bool RegisterIfListed(InstallView& view, const char* installedPath, const std::vector<std::string>& listed);

// Calls DllUnregisterServer of the library at `path`, loaded from that full path
// only (its own folder and the system folder for what it needs). True when the
// entry point answered S_OK; every other way is logged and false.
bool UnregisterLibrary(const char* path);

// Loads a library by its full path; a path with a blank is tried once more in
// double quotes. nullptr for an empty or missing path.
HMODULE LoadLibraryRetry(const char* path);

// Frames a path that holds a blank in double quotes (MAX_PATH buffer; a path
// without room for the quotes stays as it is).
void QuotePath(char* path);
