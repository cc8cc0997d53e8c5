// A library the companion test VM (companionjvm.dll) imports, as a real VM library
// imports the runtime libraries it ships with. When the VM calls it, it appends its
// own full path to companion-record.txt beside itself, so a test sees which copy
// the loader took: the one beside the VM library or one planted elsewhere.
#include <windows.h>

#include <cstdio>
#include <string>

extern "C" __declspec(dllexport) void CompanionRan() {
  HMODULE self = nullptr;
  char path[MAX_PATH] = "";
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&CompanionRan), &self)) {
    return;
  }
  DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  std::string record(path, length);
  record = record.substr(0, record.find_last_of('\\') + 1) + "companion-record.txt";
  if (FILE* file = fopen(record.c_str(), "ab")) {
    fprintf(file, "%s\n", path);
    fclose(file);
  }
}
