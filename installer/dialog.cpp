#include "dialog.h"

#include <cstring>

#include "context.h"
#include "copy.h"
#include "dialog_runner.h"
#include "directories.h"
#include "finish.h"
#include "folder_removal.h"
#include "paths.h"
#include "plugin_folders.h"
#include "progress.h"
#include "record.h"
#include "resource.h"
#include "status.h"
#include "texts.h"
#include "uninstall.h"
#include "url_protocols.h"

namespace {

void ReadTargetFolder(HWND dialog) {
  Context.TargetFolder[0] = '\0';
  GetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder, sizeof Context.TargetFolder);
}

bool EndsWithBackslash(const char* path) {
  size_t length = strlen(path);
  return length > 0 && path[length - 1] == '\\';
}

// Makes a folder; a file of the same name in its way does not count as made.
bool MakeFolderAt(const char* path) {
  bool made = false;
  MakeFolder(path, &made);
  return made && IsFolder(path);
}

INT_PTR OnInitDialog(HWND dialog) {
  HideProgress(dialog);
  SetWindowTextA(dialog, Context.Title);
  SetDlgItemTextA(dialog, IDOK, LoadText(IDS_INSTALL));
  SetDlgItemTextA(dialog, IDCANCEL, LoadText(IDS_CANCEL));
  SetDlgItemTextA(dialog, IDC_BROWSE, LoadText(IDS_BROWSE));
  ShowControl(dialog, IDC_SKIP_FILE, false);
  Context.CurrentIcon = ProgramIcon(IDI_SETUP);
  Context.UiState = Ready;
  Context.InstallOutcome = Clean;
  EnableControl(dialog, IDOK, false);
  EnableControl(dialog, IDC_TARGET_FOLDER, false);
  EnableControl(dialog, IDC_BROWSE, false);

  DirectoryResult result = BuildDirectoryTable();
  switch (result.code) {
    case DirectoryResult::Ok:
      EnableControl(dialog, IDC_TARGET_FOLDER, true);
      EnableControl(dialog, IDC_BROWSE, true);
      SetCurrentFolder(Context.WindowsDrive);
      // Setting the text enables OK through the edit's change notification.
      SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder);
      SendDlgItemMessageA(dialog, IDC_TARGET_FOLDER, EM_SETSEL, 0, -1);
      SetFocus(DialogControl(dialog, IDC_TARGET_FOLDER));
      StatusText(dialog, IDS_SUGGEST_DIRECTORY, false, nullptr);
      return FALSE;
    case DirectoryResult::TooMany:
      StatusText(dialog, IDS_TOO_MANY_FILES, true, nullptr);
      break;
    case DirectoryResult::ScriptMissing:
      StatusText(dialog, IDS_SCRIPT_MISSING, true, nullptr);
      break;
    case DirectoryResult::NoDirectories:
      StatusText(dialog, IDS_INVALID_SECTION, true, "[directories]");
      break;
    case DirectoryResult::InvalidSection:
      StatusText(dialog, IDS_INVALID_SECTION, true,
                 result.entry == kDirectoriesSection ? "[directories]" : DirectoryTable[result.entry].name);
      break;
  }
  EndDialog(dialog, 0);
  return TRUE;
}

void OnCancel(HWND dialog) {
  if (Context.UiState != Busy) {
    Context.UserRequest = Cancel;
    Context.quitConfirmed = true;
    EndDialog(dialog, 0);
    return;
  }
  if (Context.quitConfirmed) {
    Context.UserRequest = Cancel;
    EndDialog(dialog, 0);
    return;
  }
  if (ConfirmQuit(dialog)) {
    Context.UserRequest = Cancel;
    Context.quitConfirmed = true;
    EndDialog(dialog, 0);
  } else if (Context.quitConfirmed) {
    // The copy engine stopped for good while the question was open.
    EndDialog(dialog, 0);
  }
}

void OnTargetFolderChanged(HWND dialog) {
  if (Context.UiState == Finished) return;
  ReadTargetFolder(dialog);
  bool present = Context.TargetFolder[0] != '\0';
  EnableControl(dialog, IDOK, present);
  SetDefaultButton(dialog, present ? IDOK : IDCANCEL);
}

void OnBrowse(HWND dialog) {
  ReadTargetFolder(dialog);
  if (BrowseForFolder(dialog, Context.TargetFolder, "")) {
    AddBackslash(Context.TargetFolder);
    SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder);
  }
}

INT_PTR OnCommand(HWND dialog, int id, int notification) {
  switch (id) {
    case IDOK:
      if (Context.UiState == Ready) {
        RunInstallSequence(dialog);
      } else if (Context.UiState == Busy || Context.UiState == Aborted) {
        Context.UserRequest = Proceed;
      }
      return TRUE;
    case IDCANCEL:
      OnCancel(dialog);
      return TRUE;
    case IDC_TARGET_FOLDER:
      if (notification == EN_CHANGE) OnTargetFolderChanged(dialog);
      return FALSE;
    case IDC_BROWSE:
      OnBrowse(dialog);
      return FALSE;
    case IDC_SKIP_FILE:
      if (Context.UiState == Ready) EndDialog(dialog, IDCANCEL);
      Context.UserRequest = Skip;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool ConfirmOverwrite(HWND dialog) {
  CopyText(Context.ScratchText, sizeof Context.ScratchText, LoadText(IDS_CONFIRM_OVERWRITE));
  AppendText(Context.ScratchText, sizeof Context.ScratchText, Context.TargetFolder);
  AppendText(Context.ScratchText, sizeof Context.ScratchText, "'?");
  return TitledMessage(dialog, Context.ScratchText, MB_YESNO) == IDYES;
}

bool PrepareTarget(HWND dialog) {
  CopyText(DirectoryTable[0].path, sizeof DirectoryTable[0].path, Context.TargetFolder);

  // The browsers' plug-in folders are made before the script's own folders.
  EnsurePluginFolders();

  // A script directory whose full path does not fit is never made under a cut name.
  bool fits[kDirectorySlots] = {};
  for (int slot = 1; slot < kDirectorySlots; ++slot) {
    DirectoryEntry& entry = DirectoryTable[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    // The cut path is still what the message shows.
    fits[slot] = JoinPath(entry.path, sizeof entry.path, Context.TargetFolder, entry.givenPath, JoinCut::KeepStart);
  }

  bool existed = IsFolder(Context.TargetFolder);
  if (existed && !AcceptExistingTarget(dialog, Context.TargetFolder)) return false;
  if (existed && !IsFolderEmpty(Context.TargetFolder) && !ConfirmOverwrite(dialog)) return false;

  AddBackslash(Context.TargetFolder);

  RemoveListedFolders();

  EnableControl(dialog, IDOK, false);
  Context.CurrentIcon = ProgramIcon(IDI_FOLDER);
  DrawStatusIcon(dialog, Context.CurrentIcon, false, IDC_STATUS_ICON);
  StatusText(dialog, IDS_CREATING_DIRECTORIES, false, Context.TargetFolder);

  // A folder of 259 characters has no room for the backslash, let alone files.
  if (!EndsWithBackslash(Context.TargetFolder) || (!existed && !MakeTargetFolder(Context.TargetFolder))) {
    StatusText(dialog, IDS_CANNOT_CREATE_DIRECTORY, true, Context.TargetFolder);
    return false;
  }
  ProtectTargetFolder(Context.TargetFolder);

  CreateInstallRecord();
  RecordEntry("Directories", Context.TargetFolder);

  for (int slot = 1; slot < kDirectorySlots; ++slot) {
    DirectoryEntry& entry = DirectoryTable[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    if (!fits[slot] || !MakeFolderAt(entry.path)) {
      StatusText(dialog, IDS_CANNOT_CREATE_DIRECTORY, true, entry.path);
      return false;
    }
    RecordEntry("Directories", entry.path);
  }
  return true;
}

void RunInstallSequence(HWND dialog) {
  SetDlgItemTextA(dialog, IDC_SKIP_FILE, LoadText(IDS_SKIP_FILE));
  ShowControl(dialog, IDC_SKIP_FILE, false);
  ReadTargetFolder(dialog);
  if (!PrepareTarget(dialog)) return;
  StatusText(dialog, IDS_PLEASE_WAIT, false, nullptr);
  Context.CurrentIcon = ProgramIcon(IDI_COPYING);
  DrawStatusIcon(dialog, Context.CurrentIcon, false, IDC_STATUS_ICON);

  if (RunCopyPhase(dialog)) {
    RegisterUrlProtocols();
    FinishInstall(dialog);
  }
  RegisterUninstallEntry();
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog);
    case WM_PAINT:
      DrawStatusIcon(dialog, Context.CurrentIcon, true, IDC_STATUS_ICON);
      return FALSE;
    case WM_COMMAND:
      return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    default:
      return FALSE;
  }
}
