#include "dialog_program.h"

#include <string>

#include "browsers.h"
#include "context.h"
#include "dialog.h"
#include "dialog_runner.h"
#include "dialog_state.h"
#include "dialog_view.h"
#include "log.h"
#include "marker_window.h"
#include "machine_lock.h"
#include "plan.h"
#include "rollback.h"
#include "startup.h"

namespace {

// False (after telling the user) when Windows is too old for the installer.
bool CheckWindowsVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT) return true;
  DWORD version = LOWORD(GetVersion());
  int number = LOBYTE(version) * 100 + HIBYTE(version);
  if (number >= 310) return true;
  MessageBoxA(nullptr,
              "Setup cannot proceed because your version of Windows is too old.\n"
              "Please upgrade and then re-run Setup.",
              "Setup", MB_OK);
  return false;
}

// The dialog holds the machine-wide lock from start to end, as every other mode
// does. No marker window was found, so the run that holds it has none on this
// desktop: an unattended one, or one in another session. Nothing is logged: the log
// may be that run's.
bool TakeLockForDialog(MachineLock& running, const ProductIdentity& product) {
  std::string why;
  std::string text;
  switch (running.Take(why, product.key)) {
    case MachineLock::Taken:
      return true;
    case MachineLock::Busy:
      text = "Another installation or removal of " + product.displayName +
             " is running on this computer, without a window here (in another session, or started by a "
             "deployment tool).\n\nSetup installs nothing while it runs: start Setup again once it has finished.";
      break;
    case MachineLock::Unusable:
      text = "Setup cannot start: the lock that keeps two installations apart cannot be taken (" + why + ").";
      break;
  }
  MessageBoxA(nullptr, text.c_str(), "Setup", MB_OK | MB_ICONHAND);
  return false;
}

}  // namespace

int RunInstaller(HINSTANCE instance, const char* commandLine) {
  if (FindRunningInstaller()) return 0;
  Context.Instance = instance;
  GetModuleFileNameA(instance, Context.ModulePath, sizeof Context.ModulePath);
  // The paths first: the lock is the product's, which its script names.
  InitializePaths(Context.ModulePath, commandLine);
  MachineLock running;
  if (!TakeLockForDialog(running, ScriptProductIdentity(Context.SetupScriptPath))) return 0;
  CreateMarkerWindow(instance);
  if (!CheckWindowsVersion()) return 0;
  SetErrorMode(SEM_FAILCRITICALERRORS);

  StartInstallLog(Context.SetupScriptPath);
  RollBackLeftJournal(ScriptProductIdentity(Context.SetupScriptPath).key);
  const SetupPlan script = ReadScriptPlan(Context.SetupScriptPath);
  ReadProgramSettings(script);
  DialogState noWindow;
  DialogView boxes(nullptr, noWindow);
  DiscoverBrowsers(script, boxes);
  // IDCANCEL asks for the dialog afresh, with the setup script read again and
  // nothing kept of the opening before.
  for (;;) {
    DialogState state;
    if (RunDialog(instance, nullptr, "OPEN", MainDialogProc, reinterpret_cast<LPARAM>(&state)) != IDCANCEL) break;
  }
  return 0;
}
