#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"

class InstallView;
class InstallJournal;

// Registration of self-registering libraries (COM servers) that the setup script
// lists under [register], right after they are copied.

// True when the file is not listed or was registered; false (after a message)
// when a listed file could not be loaded, has no DllRegisterServer, or that
// entry point did not answer S_OK.
// `journal` (when given) notes each registration, for a rollback.
bool RegisterIfListed(InstallView& view, const char* installedPath, const std::vector<std::string>& listed,
                      InstallJournal* journal = nullptr);

// Calls DllRegisterServer of the library at `path` again, loaded as
// RegisterIfListed loads it (a rollback puts an earlier library back). True when
// it answered S_OK.
bool RegisterLibraryAgain(const char* path);

// Calls DllUnregisterServer of the library at `path`, loaded from that full path
// only (its own folder and the system folder for what it needs) while the file is
// held (HoldLibraryFile). True when the entry point answered S_OK; every other way
// is logged and false.
bool UnregisterLibrary(const char* path);

// The library file `path` itself, checked to be a plain file (no folder, no link)
// and held open with no write or delete sharing: until the handle is closed the
// name leads to the file that was checked, and the loader may read it. Invalid
// when the name is no such file.
UniqueFile HoldLibraryFile(const char* path);

// Loads a library by its full path while the file is held, and tries once more
// the same way when that fails. nullptr for an empty or missing path, or a name
// that is no plain file.
HMODULE LoadLibraryRetry(const char* path);

// Frames a path that holds a blank in double quotes (MAX_PATH buffer; a path
// without room for the quotes stays as it is).
void QuotePath(char* path);
