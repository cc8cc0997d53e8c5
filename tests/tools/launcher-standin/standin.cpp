// Stands in for the launcher: writes the command line it was started with, byte for
// byte, to cmdline.txt beside its own program file, and ends. The file appears whole
// or not at all (written under another name, then renamed), so a waiting test never
// reads half of it.
//
// standin.ini beside the program can hold it back first, as a launcher that is busy
// starting its VM before it ever looks at its messages:
//   [standin]
//   waitFor=<name of an event>   ; the stand-in waits until the test sets it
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

// Waits for the named event; the limit only keeps an abandoned stand-in from
// running on for ever.
bool WaitIfAsked(const std::string& folder) {
  char name[MAX_PATH] = "";
  GetPrivateProfileStringA("standin", "waitFor", "", name, sizeof name,
                           (folder + "standin.ini").c_str());
  if (name[0] == '\0') {
    return true;
  }
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (!event) {
    return false;
  }
  bool set = WaitForSingleObject(event, 300000) == WAIT_OBJECT_0;
  CloseHandle(event);
  return set;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::string folder = OwnFolder();
  if (folder.empty() || !WaitIfAsked(folder)) {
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
