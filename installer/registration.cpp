#include "registration.h"

#include <cstring>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "record.h"
#include "resource.h"
#include "rollback.h"
#include "syslib.h"
#include "texts.h"
#include "view.h"

namespace {

using DllRegisterServerFn = HRESULT(WINAPI*)();
using DllUnregisterServerFn = HRESULT(WINAPI*)();

bool IsListedForRegistration(const char* name, const std::vector<std::string>& listed) {
  for (const std::string& entry : listed) {
    if (_stricmp(entry.c_str(), name) == 0) return true;
  }
  return false;
}

void ShowRegistrationError(InstallView& view, int textId, const char* name) {
  char message[kScratchSize];
  ComposeText(textId, name, message, sizeof message);
  view.Notice(message, NoticeStyle::Plain);
}

// A library loaded by full path finds its own dependencies beside it, as well as
// in the system folder (the process's default search is the system folder only).
HMODULE LoadFromFullPath(const char* path) {
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Systems without the loader update refuse those flags.
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryA(path);
  return module;
}

}  // namespace

void QuotePath(char* path) {
  if (path == nullptr || strchr(path, ' ') == nullptr) return;
  size_t length = strlen(path);
  if (length + 3 > MAX_PATH) return;
  memmove(path + 1, path, length);
  path[0] = '"';
  path[length + 1] = '"';
  path[length + 2] = '\0';
}

UniqueFile HoldLibraryFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return UniqueFile();
  // Read access makes the sharing count: while this handle is open nobody may open
  // the file to write, rename or delete it, and the loader, which shares reading,
  // reads the file that was looked at.
  UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION found;
  // The loader follows a link, which the handle of the link itself would not hold.
  if (!file || !GetFileInformationByHandle(file.get(), &found) ||
      (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    file.reset();
  }
  return file;
}

HMODULE LoadLibraryRetry(const char* path) {
  UniqueFile held = HoldLibraryFile(path);
  if (!held) return nullptr;
  HMODULE module = LoadFromFullPath(path);
  // The second try goes the same way: in double quotes, as it once went, the path
  // is a bare name to the loader, and that name would be searched for.
  if (module == nullptr) module = LoadFromFullPath(path);
  return module;
}

bool RegisterIfListed(InstallView& view, const char* installedPath, const std::vector<std::string>& listed,
                      InstallJournal* journal) {
  const char* name = FileNameOf(installedPath);
  if (name[0] == '\0' || !IsListedForRegistration(name, listed)) return true;

  InstallLogFormat("Need to Register DLL-- %s", installedPath);
  // Unloaded on every way out, after the messages.
  UniqueLibrary library(LoadLibraryRetry(installedPath));
  if (!library) {
    InstallLog("Load Library FAIL");
    ShowRegistrationError(view, IDS_ERROR_LOADING_DLL, name);
    return false;
  }
  InstallLog("Load Library OK");
  auto registerServer = LookUpEntry<DllRegisterServerFn>(library.get(), "DllRegisterServer");
  if (registerServer == nullptr) {
    InstallLog("Load Library GetProcAddress FAIL!");
    ShowRegistrationError(view, IDS_ERROR_ACCESSING_DLL, name);
    return false;
  }
  InstallLog("Load Library GetProcAddress OK");
  // Only S_OK counts: S_FALSE and every other answer are failures.
  if (registerServer() != S_OK) {
    InstallLog("Load Library GetProcAddress func() FAIL!");
    ShowRegistrationError(view, IDS_ERROR_REGISTERING_DLL, name);
    return false;
  }
  InstallLog("Load Library GetProcAddress func() OK");
  RecordEntry("RegisteredDLLs", installedPath);
  if (journal != nullptr) journal->Registered(installedPath);
  return true;
}

bool RegisterLibraryAgain(const char* path) {
  UniqueLibrary library(LoadLibraryRetry(path));
  if (!library) return false;
  auto registerServer = LookUpEntry<DllRegisterServerFn>(library.get(), "DllRegisterServer");
  return registerServer != nullptr && registerServer() == S_OK;
}

bool UnregisterLibrary(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  InstallLogFormat("Unregistering DLL-- %s", path);
  UniqueFile held = HoldLibraryFile(path);
  UniqueLibrary library(held ? LoadFromFullPath(path) : nullptr);
  held.reset();
  if (!library) {
    InstallLogFormat("Unregistering failed: %s cannot be loaded (error %lu)", path,
                     static_cast<unsigned long>(GetLastError()));
    return false;
  }
  auto unregisterServer = LookUpEntry<DllUnregisterServerFn>(library.get(), "DllUnregisterServer");
  if (unregisterServer == nullptr) {
    InstallLogFormat("Unregistering failed: %s has no DllUnregisterServer", path);
    return false;
  }
  HRESULT answer = unregisterServer();
  if (answer != S_OK) {
    InstallLogFormat("Unregistering failed: DllUnregisterServer of %s answered 0x%08lX", path,
                     static_cast<unsigned long>(answer));
    return false;
  }
  InstallLog("DllUnregisterServer OK");
  return true;
}
