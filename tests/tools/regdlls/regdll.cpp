// A self-registering library whose DllRegisterServer answers REGISTER_RESULT.
// Every call appends a line to "<library path>.calls", so a test can count the
// registrations that really ran.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {
HINSTANCE Instance;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Instance = instance;
  return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  char path[MAX_PATH + 8] = "";
  GetModuleFileNameA(Instance, path, MAX_PATH);
  snprintf(path + strlen(path), 8, ".calls");
  FILE* calls = fopen(path, "ab");
  if (calls != nullptr) {
    fputs("DllRegisterServer\n", calls);
    fclose(calls);
  }
  return REGISTER_RESULT;
}
