// A self-registering library whose DllRegisterServer and DllUnregisterServer answer
// REGISTER_RESULT (built with WAIT_FOR_GO, regwait.dll, once the test lets them).
// Every call appends a line to "<library path>.calls", so a test can count the
// registrations that really ran; built with NOTE_LOAD (regprobe.dll), each load
// notes there too whether the file was held while it was loaded.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HINSTANCE Instance;

void NoteCall(const char* name) {
  char path[MAX_PATH + 8] = "";
  GetModuleFileNameA(Instance, path, MAX_PATH);
  snprintf(path + strlen(path), 8, ".calls");
  FILE* calls = fopen(path, "ab");
  if (calls != nullptr) {
    fputs(name, calls);
    fputs("\n", calls);
    fclose(calls);
  }
}

#ifdef NOTE_LOAD
// Whether anyone could have opened this library's file to rename or delete it
// while the loader used its name: "held" when a handle without delete sharing was
// open on it.
void NoteLoad() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(Instance, path, MAX_PATH);
  HANDLE file = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  const bool held = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  NoteCall(held ? "Loaded: held" : "Loaded: free");
}
#endif

#ifdef WAIT_FOR_GO
// Holds the caller until "<library path>.go" exists, or a minute has passed.
void WaitForGo() {
  char path[MAX_PATH + 8] = "";
  GetModuleFileNameA(Instance, path, MAX_PATH);
  snprintf(path + strlen(path), 8, ".go");
  for (DWORD start = GetTickCount(); GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;) {
    if (GetTickCount() - start > 60000) break;
    Sleep(10);
  }
}
#else
void WaitForGo() {}
#endif

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Instance = instance;
#ifdef NOTE_LOAD
    NoteLoad();
#endif
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  NoteCall("DllRegisterServer");
  WaitForGo();
  return REGISTER_RESULT;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  NoteCall("DllUnregisterServer");
  WaitForGo();
  return REGISTER_RESULT;
}
