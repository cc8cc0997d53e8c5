// open-link: plays the browser's part of the link road.
//
//   open-link open LINK
//       hands LINK to the shell (ShellExecuteA "open"), as a browser does with a
//       link of a scheme registered to a program; prints the shell's answer.
//   open-link show SCHEME
//       the registration of SCHEME under HKEY_CLASSES_ROOT: its description, its
//       "URL Protocol" value and its shell\open\command.
//
// Exit codes: 0 done, 1 the shell refused the link, 2 bad use, 3 no such scheme.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Open(const char* link) {
  HINSTANCE result = ShellExecuteA(nullptr, "open", link, nullptr, nullptr, SW_SHOWNORMAL);
  INT_PTR code = reinterpret_cast<INT_PTR>(result);
  printf("ShellExecuteA answered %ld (%s)\n", static_cast<long>(code), code > 32 ? "started" : "refused");
  fflush(stdout);
  return code > 32 ? 0 : 1;
}

bool ReadText(HKEY root, const std::string& subkey, const char* name, std::string* text) {
  char value[2048];
  DWORD size = sizeof value - 1;
  DWORD type = REG_NONE;
  if (RegGetValueA(root, subkey.c_str(), name, RRF_RT_REG_SZ, &type, value, &size) != ERROR_SUCCESS) return false;
  value[sizeof value - 1] = '\0';
  *text = value;
  return true;
}

int Show(const char* scheme) {
  std::string description, urlProtocol, command;
  if (!ReadText(HKEY_CLASSES_ROOT, scheme, nullptr, &description)) {
    printf("HKEY_CLASSES_ROOT\\%s: not registered\n", scheme);
    return 3;
  }
  printf("HKEY_CLASSES_ROOT\\%s = %s\n", scheme, description.c_str());
  if (ReadText(HKEY_CLASSES_ROOT, scheme, "URL Protocol", &urlProtocol)) {
    printf("  URL Protocol = \"%s\"\n", urlProtocol.c_str());
  } else {
    printf("  URL Protocol: missing\n");
  }
  if (ReadText(HKEY_CLASSES_ROOT, std::string(scheme) + "\\shell\\open\\command", nullptr, &command)) {
    printf("  shell\\open\\command = %s\n", command.c_str());
  } else {
    printf("  shell\\open\\command: missing\n");
  }
  fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "open") == 0) return Open(argv[2]);
  if (argc == 3 && strcmp(argv[1], "show") == 0) return Show(argv[2]);
  fprintf(stderr, "usage: open-link open LINK | open-link show SCHEME\n");
  return 2;
}
