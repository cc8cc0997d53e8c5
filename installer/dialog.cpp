#include "dialog.h"

#include "context.h"
#include "dialog_runner.h"
#include "dialog_view.h"
#include "directories.h"
#include "paths.h"
#include "progress.h"
#include "resource.h"
#include "run.h"
#include "startup.h"
#include "dialog_status.h"
#include "texts.h"

namespace {

// The plan of the script as the dialog last opened with it; OK carries it out.
SetupPlan dialogPlan;

void ReadTargetFolder(HWND dialog) {
  Context.TargetFolder[0] = '\0';
  GetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder, sizeof Context.TargetFolder);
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

  dialogPlan = ReadInstallPlan();
  const DirectoryResult result = dialogPlan.status;
  switch (result.code) {
    case DirectoryResult::Ok: {
      // Over an installed product: its folder is proposed, and an older version
      // than the installed one changes nothing.
      const EarlierInstall earlier = FindEarlierInstall(dialogPlan);
      if (earlier.kind == EarlierInstall::Downgrade) {
        const std::string installed = earlier.version + "\n" + earlier.folder;
        StatusText(dialog, IDS_NEWER_INSTALLED, true, installed.c_str());
        break;
      }
      CopyText(Context.TargetFolder, sizeof Context.TargetFolder, ProposedTarget(dialogPlan, earlier).c_str());
      EnableControl(dialog, IDC_TARGET_FOLDER, true);
      EnableControl(dialog, IDC_BROWSE, true);
      SetCurrentFolder(Context.WindowsDrive);
      // Setting the text enables OK through the edit's change notification.
      SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder);
      SendDlgItemMessageA(dialog, IDC_TARGET_FOLDER, EM_SETSEL, 0, -1);
      SetFocus(DialogControl(dialog, IDC_TARGET_FOLDER));
      StatusText(dialog, IDS_SUGGEST_DIRECTORY, false, nullptr);
      return FALSE;
    }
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
                 result.entry == kDirectoriesSection ? "[directories]" : dialogPlan.EntryName(result.entry));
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

void RunInstallSequence(HWND dialog) {
  SetDlgItemTextA(dialog, IDC_SKIP_FILE, LoadText(IDS_SKIP_FILE));
  ShowControl(dialog, IDC_SKIP_FILE, false);
  ReadTargetFolder(dialog);
  DialogView view(dialog);
  RunInstall(dialogPlan, view);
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
