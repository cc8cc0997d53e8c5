// Stands in for the launcher: writes the command line it was started with, byte for
// byte, to cmdline.txt beside its own program file, and ends. The file appears whole
// or not at all (written under another name, then renamed), so a waiting test never
// reads half of it.
#include <windows.h>

#include <string>

namespace {

std::string OwnFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    return std::string();
  }
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

bool WriteWhole(const std::string& path, const char* text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD length = static_cast<DWORD>(lstrlenA(text));
  DWORD written = 0;
  bool ok = WriteFile(file, text, length, &written, nullptr) && written == length;
  CloseHandle(file);
  return ok;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::string folder = OwnFolder();
  if (folder.empty()) {
    return 1;
  }
  std::string partial = folder + "cmdline.partial";
  if (!WriteWhole(partial, GetCommandLineA())) {
    return 1;
  }
  return MoveFileExA(partial.c_str(), (folder + "cmdline.txt").c_str(),
                     MOVEFILE_REPLACE_EXISTING)
             ? 0
             : 1;
}
