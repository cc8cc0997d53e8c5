#include "startup.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browsers.h"
#include "context.h"
#include "dialog.h"
#include "dialog_runner.h"
#include "log.h"
#include "machine_lock.h"
#include "marker_window.h"
#include "paths.h"
#include "permissions.h"
#include "resource.h"
#include "script.h"
#include "syslib.h"
#include "uninstall_entry.h"

namespace {

const char kMachineSettingsName[] = "kvqwpsi.ini";

BOOL CALLBACK FindMainDialogIn(HWND window, LPARAM found) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (strcmp(className, "#32770") != 0 || GetDlgItem(window, IDC_TARGET_FOLDER) == nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The main dialog of the installer that made `marker`: the dialog on the marker's
// thread that holds the target folder edit. The dialog has no owner, so the
// marker's own pop-ups never lead to it.
HWND MainDialogOf(HWND marker) {
  HWND dialog = nullptr;
  DWORD thread = GetWindowThreadProcessId(marker, nullptr);
  if (thread != 0) EnumThreadWindows(thread, FindMainDialogIn, reinterpret_cast<LPARAM>(&dialog));
  return dialog;
}

}  // namespace

bool FindRunningInstaller() {
  HWND marker = FindWindowA(kMarkerClass, nullptr);
  if (marker == nullptr) return false;
  HWND dialog = MainDialogOf(marker);
  HWND popup = GetLastActivePopup(dialog != nullptr ? dialog : marker);
  if (popup == nullptr) popup = dialog != nullptr ? dialog : marker;
  BringWindowToTop(popup);
  if (IsIconic(popup)) ShowWindow(popup, SW_RESTORE);
  SetFocus(popup);
  return true;
}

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

void InitializePaths(const char* modulePath, const char* commandLine) {
  // The source is the program's own folder: drive and folder, no trailing backslash.
  CopyText(Context.ScratchText, sizeof Context.ScratchText, modulePath);
  char* folderEnd = strrchr(Context.ScratchText, '\\');
  char* slash = strrchr(Context.ScratchText, '/');
  if (slash != nullptr && (folderEnd == nullptr || slash > folderEnd)) folderEnd = slash;
  if (folderEnd != nullptr) {
    folderEnd[1] = '\0';
  } else if (Context.ScratchText[0] != '\0' && Context.ScratchText[1] == ':') {
    Context.ScratchText[2] = '\0';
  } else {
    Context.ScratchText[0] = '\0';
  }
  CopyText(Context.SourceFolder, sizeof Context.SourceFolder, Context.ScratchText);
  RemoveTrailingBackslashes(Context.SourceFolder);

  Context.WindowsFolder[0] = '\0';
  UINT length = GetWindowsDirectoryA(Context.WindowsFolder, sizeof Context.WindowsFolder);
  if (length >= sizeof Context.WindowsFolder) Context.WindowsFolder[0] = '\0';
  Context.WindowsDrive[0] = '\0';
  if (Context.WindowsFolder[0] != '\0' && Context.WindowsFolder[1] == ':') {
    snprintf(Context.WindowsDrive, sizeof Context.WindowsDrive, "%c:", Context.WindowsFolder[0]);
  }
  // Only read and copied from, so a cut path is kept as it is; the same below.
  JoinPath(Context.WindowsMachineSettingsFile, sizeof Context.WindowsMachineSettingsFile, Context.WindowsFolder,
           kMachineSettingsName, JoinCut::KeepStart);

  Context.SystemFolder[0] = '\0';
  length = GetSystemDirectoryA(Context.SystemFolder, sizeof Context.SystemFolder);
  if (length >= sizeof Context.SystemFolder) Context.SystemFolder[0] = '\0';

  // The command line is a file name inside the source folder, taken whole: no
  // quotes removed, no splitting, never an absolute path.
  const char* scriptName = (commandLine != nullptr && commandLine[0] != '\0') ? commandLine : "setup.inf";
  JoinPath(Context.SetupScriptPath, sizeof Context.SetupScriptPath, Context.SourceFolder, scriptName,
           JoinCut::KeepStart);
}

PlanFolders MachinePlanFolders() {
  PlanFolders folders;
  folders.source = Context.SourceFolder;
  char folder[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  folders.windows = length < sizeof folder ? folder : "";
  length = GetSystemDirectoryA(folder, sizeof folder);
  folders.system = length < sizeof folder ? folder : "";
  folders.commonAppData = Context.CommonAppDataFolder;
  folders.windowsDrive = Context.WindowsDrive;
  GetShellFolder(CSIDL_PROGRAM_FILESX86, folder);
  if (folder[0] == '\0') GetShellFolder(CSIDL_PROGRAM_FILES, folder);
  folders.programFiles = folder;
  for (const BrowserRecord& record : BrowserList) {
    for (const std::string& pluginFolder : record.pluginFolders) folders.pluginFolders.push_back(pluginFolder);
  }
  return folders;
}

SetupPlan ReadInstallPlan() {
  SetupPlan plan = ReadSetupPlan(Context.SetupScriptPath, MachinePlanFolders());
  for (const std::string& note : plan.notes) InstallLogFormat("%s", note.c_str());
  return plan;
}

long long ParseByteCount(const char* text) { return strtoll(text, nullptr, 10); }

void ReadProgramSettings() {
  GetShellFolder(CSIDL_COMMON_APPDATA, Context.CommonAppDataFolder);
  AddBackslash(Context.CommonAppDataFolder);
  // Both settings files are written later and must never be a cut path, which
  // names another file: they stay empty then, and nothing is written to them.
  if (!JoinPath(Context.MachineSettingsFile, sizeof Context.MachineSettingsFile, Context.CommonAppDataFolder,
                kMachineSettingsName)) {
    InstallLogFormat("Machine settings file: %s in %s makes too long a path", kMachineSettingsName,
                     Context.CommonAppDataFolder);
  }

  // Read whole, so that a name too long for a path is seen as such and not cut.
  char settingsName[kScratchSize];
  ReadScriptValue("program", "inifile", settingsName, sizeof settingsName);
  if (!JoinPath(Context.SharedSettingsFile, sizeof Context.SharedSettingsFile, Context.CommonAppDataFolder,
                settingsName)) {
    InstallLogFormat("Shared settings file: %s in %s makes too long a path", settingsName,
                     Context.CommonAppDataFolder);
  }
  // Only looked at: the file is made ours when the install writes its first entry.
  if (settingsName[0] != '\0') InspectSharedSettingsFile(Context.SharedSettingsFile);

  char oldSettingsFile[MAX_PATH];
  JoinPath(oldSettingsFile, sizeof oldSettingsFile, Context.WindowsFolder, settingsName, JoinCut::KeepStart);
  ReadProfileValue(oldSettingsFile, "Setup", "Psi", "", Context.PreviousSettingsPath,
                   sizeof Context.PreviousSettingsPath);
  ReplaceExtension(Context.PreviousSettingsPath, ".ini");

  ReadScriptValue("program", "title", Context.Title, sizeof Context.Title);
  ReadScriptValue("program", "main", Context.MainTitle, sizeof Context.MainTitle);

  Context.BytesToCopy = 0;
  if (ReadScriptValue("program", "bytestocopy", Context.ScratchText, sizeof Context.ScratchText) > 0) {
    Context.BytesToCopy = ParseByteCount(Context.ScratchText);
  }
}

namespace {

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
  ReadProgramSettings();
  DiscoverBrowsers();
  // IDCANCEL asks for the dialog afresh, with the setup script read again.
  while (RunDialog(instance, nullptr, "OPEN", MainDialogProc) == IDCANCEL) {
  }
  return 0;
}
