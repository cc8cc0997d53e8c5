#include <windows.h>

#include <cstdio>

#include "command_line.h"
#include "context.h"
#include "dialog_program.h"
#include "silent_program.h"
#include "syslib.h"
#include "uninstall_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  RestrictLibrarySearch();
  // Where nobody can answer, every run is unattended: a box there would hold the
  // job until a deployment agent's time-out.
  const Presence presence = WhoIsThere();
  if (presence == Presence::Person && !HasSwitches(commandLine)) return RunInstaller(instance, commandLine);
  SetupSwitches switches = ReadCommandLine(commandLine, presence);
  if (switches.help && switches.error.empty() && !switches.silent) {
    char message[kScratchSize];
    snprintf(message, sizeof message, "Setup knows these switches:\n\n%s", kSwitchesHelp);
    MessageBoxA(nullptr, message, "Setup", MB_OK | MB_ICONINFORMATION);
    return kExitInstalled;
  }
  if (!switches.help && (switches.uninstall || !switches.uninstallFolder.empty())) {
    return RunUninstaller(instance, commandLine, switches);
  }
  if (switches.silent) return RunSilentInstaller(instance, commandLine, switches);
  // The dialog knows no folder or log of its own choosing: those switches and
  // mistakes are told, and the program ends as an unattended run would, with 87.
  if (switches.error.empty() && (!switches.folder.empty() || !switches.log.empty())) {
    switches.error = "/DIR and /LOG are switches of an unattended install (/S)";
  }
  if (!switches.error.empty()) {
    char message[kScratchSize];
    snprintf(message, sizeof message, "Setup cannot use its command line: %s", switches.error.c_str());
    MessageBoxA(nullptr, message, "Setup", MB_OK | MB_ICONHAND);
    return kExitBadSwitch;
  }
  return RunInstaller(instance, switches.script.c_str());
}
