#include <windows.h>

#include <cstdio>

#include "context.h"
#include "silent.h"
#include "startup.h"
#include "syslib.h"
#include "uninstaller.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  RestrictLibrarySearch();
  if (!HasSwitches(commandLine)) return RunInstaller(instance, commandLine);
  SetupSwitches switches = ParseSwitches(commandLine);
  if (switches.uninstall || !switches.uninstallFolder.empty()) return RunUninstaller(instance, commandLine, switches);
  if (switches.silent) return RunSilentInstaller(instance, commandLine, switches);
  // The dialog knows no folder or log of its own choosing: those switches and
  // mistakes are told, and the program ends as a dialog run ends, with 0.
  if (switches.error.empty() && (!switches.folder.empty() || !switches.log.empty())) {
    switches.error = "/DIR and /LOG are switches of an unattended install (/S)";
  }
  if (!switches.error.empty()) {
    char message[kScratchSize];
    snprintf(message, sizeof message, "Setup cannot use its command line: %s", switches.error.c_str());
    MessageBoxA(nullptr, message, "Setup", MB_OK | MB_ICONHAND);
    return 0;
  }
  return RunInstaller(instance, switches.script.c_str());
}
