#include "startup.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browsers.h"
#include "context.h"
#include "log.h"
#include "marker_window.h"
#include "paths.h"
#include "permissions.h"
#include "resource.h"
#include "syslib.h"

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

SetupPlan ResolveInstallPlan(const SetupPlan& script) {
  SetupPlan plan = ResolveSetupPlan(script, MachinePlanFolders());
  for (const std::string& note : plan.notes) InstallLogFormat("%s", note.c_str());
  return plan;
}

SetupPlan ReadInstallPlan() { return ResolveInstallPlan(ReadScriptPlan(Context.SetupScriptPath)); }

void ReadProgramSettings(const SetupPlan& script) {
  GetShellFolder(CSIDL_COMMON_APPDATA, Context.CommonAppDataFolder);
  AddBackslash(Context.CommonAppDataFolder);
  // Both settings files are written later and must never be a cut path, which
  // names another file: they stay empty then, and nothing is written to them.
  if (!JoinPath(Context.MachineSettingsFile, sizeof Context.MachineSettingsFile, Context.CommonAppDataFolder,
                kMachineSettingsName)) {
    InstallLogFormat("Machine settings file: %s in %s makes too long a path", kMachineSettingsName,
                     Context.CommonAppDataFolder);
  }

  // Whole as the plan read it, so that a name too long for a path is seen as such.
  const char* settingsName = script.settingsFileName.c_str();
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

  CopyText(Context.Title, sizeof Context.Title, script.title.c_str());
  CopyText(Context.MainTitle, sizeof Context.MainTitle, script.mainTitle.c_str());
  Context.BytesToCopy = script.bytesToCopy;
}
