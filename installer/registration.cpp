#include "registration.h"

#include <cstring>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "record.h"
#include "resource.h"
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

HMODULE LoadLibraryRetry(const char* path) {
  if (path == nullptr || path[0] == '\0' || !FileExists(path)) return nullptr;
  HMODULE module = LoadFromFullPath(path);
  if (module != nullptr) return module;
  char quoted[MAX_PATH];
  CopyText(quoted, sizeof quoted, path);
  QuotePath(quoted);
  return LoadLibraryA(quoted);
}

bool RegisterIfListed(InstallView& view, const char* installedPath, const std::vector<std::string>& listed) {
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
  return true;
}

bool UnregisterLibrary(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  InstallLogFormat("Unregistering DLL-- %s", path);
  // Never LoadLibraryRetry's quoted second try: a path in quotes is a bare name to
  // the loader, and that name would be searched for.
  UniqueLibrary library(FileExists(path) ? LoadFromFullPath(path) : nullptr);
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
