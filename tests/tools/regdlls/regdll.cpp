// A self-registering library whose DllRegisterServer and DllUnregisterServer answer
// REGISTER_RESULT.
// Every call appends a line to "<library path>.calls", so a test can count the
// registrations that really ran.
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

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Instance = instance;
  return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  NoteCall("DllRegisterServer");
  return REGISTER_RESULT;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  NoteCall("DllUnregisterServer");
  return REGISTER_RESULT;
}
