#include <windows.h>

#include "startup.h"
#include "syslib.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  RestrictLibrarySearch();
  return RunInstaller(instance, commandLine);
}
