/*
 * Runs the dialog that proposes a target folder and starts the installation from it.
 * Initialization reads the plan, then either fills in the folder or reports why nothing can be
 * installed and ends the dialog. OK runs the whole installation inside its command handler, so a
 * click that arrives meanwhile is handled while that call is still on the stack. Such clicks leave
 * their answer in the DialogState, which the run's DialogView shares. The typed folder travels
 * through Context.TargetFolder, refreshed from the edit control on each change and again before
 * the run.
 */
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

// Emptied first, so that a failed read leaves an empty folder and not the previous one. Text
// longer than the buffer is cut to fit.
void ReadTargetFolder(HWND dialog) {
  Context.TargetFolder[0] = '\0';
  GetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder, sizeof Context.TargetFolder);
}

INT_PTR OnInitDialog(HWND dialog, DialogState& state) {
  HideProgress(dialog, state.progress);
  SetWindowTextA(dialog, Context.Title);
  SetDlgItemTextA(dialog, IDOK, LoadText(IDS_INSTALL).c_str());
  SetDlgItemTextA(dialog, IDCANCEL, LoadText(IDS_CANCEL).c_str());
  SetDlgItemTextA(dialog, IDC_BROWSE, LoadText(IDS_BROWSE).c_str());
  ShowControl(dialog, IDC_SKIP_FILE, false);
  state.currentIcon = ProgramIcon(IDI_SETUP, &state);
  state.uiState = Ready;
  Context.InstallOutcome = Clean;
  // All three stay disabled until a plan has been accepted, and the failure paths below never
  // enable them.
  EnableControl(dialog, IDOK, false);
  EnableControl(dialog, IDC_TARGET_FOLDER, false);
  EnableControl(dialog, IDC_BROWSE, false);

  state.plan = ReadInstallPlan();
  const SetupPlan& plan = state.plan;
  const DirectoryResult result = plan.status;
  switch (result.code) {
    case DirectoryResult::Ok: {
      // Over an installed product: its folder is proposed, and an older version
      // than the installed one changes nothing.
      const EarlierInstall earlier = FindEarlierInstall(plan);
      // The message's detail is the installed version, a line break and its folder. The break
      // leads to the common ending below, so no folder is proposed.
      if (earlier.kind == EarlierInstall::Downgrade) {
        const std::string installed = earlier.version + "\n" + earlier.folder;
        StatusText(dialog, IDS_NEWER_INSTALLED, true, installed.c_str());
        break;
      }
      CopyText(Context.TargetFolder, sizeof Context.TargetFolder, ProposedTarget(plan, earlier).c_str());
      EnableControl(dialog, IDC_TARGET_FOLDER, true);
      EnableControl(dialog, IDC_BROWSE, true);
      SetCurrentFolder(Context.WindowsDrive);
      // Setting the text enables OK through the edit's change notification.
      SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder);
      // Selects the whole proposal, so typing replaces it.
      SendDlgItemMessageA(dialog, IDC_TARGET_FOLDER, EM_SETSEL, 0, -1);
      SetFocus(DialogControl(dialog, IDC_TARGET_FOLDER));
      StatusText(dialog, IDS_SUGGEST_DIRECTORY, false, nullptr);
      // FALSE keeps the dialog manager from moving the focus set above to its default control.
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
                 result.entry == kDirectoriesSection ? "[directories]" : plan.EntryName(result.entry));
      break;
  }
  // Reached by every case that proposed no folder. The result 0 is not IDCANCEL, so RunInstaller
  // leaves its loop and does not open the dialog again.
  EndDialog(dialog, 0);
  return TRUE;
}

// Asks for confirmation only while Busy and not yet confirmed; a refusal leaves userRequest as it
// was. EndDialog only marks the dialog for closing, so a run in progress still has to return
// before the window goes.
void OnCancel(HWND dialog, DialogState& state) {
  if (state.uiState != Busy) {
    state.userRequest = Cancel;
    state.quitConfirmed = true;
    EndDialog(dialog, 0);
    return;
  }
  if (state.quitConfirmed) {
    state.userRequest = Cancel;
    EndDialog(dialog, 0);
    return;
  }
  if (ConfirmQuit(dialog)) {
    state.userRequest = Cancel;
    state.quitConfirmed = true;
    EndDialog(dialog, 0);
  } else if (state.quitConfirmed) {
    // The copy engine stopped for good while the question was open.
    EndDialog(dialog, 0);
  }
}

void OnTargetFolderChanged(HWND dialog, const DialogState& state) {
  if (state.uiState == Finished) return;
  ReadTargetFolder(dialog);
  bool present = Context.TargetFolder[0] != '\0';
  EnableControl(dialog, IDOK, present);
  // With an empty folder OK is disabled, so Cancel becomes the default instead.
  SetDefaultButton(dialog, present ? IDOK : IDCANCEL);
}

void OnBrowse(HWND dialog) {
  ReadTargetFolder(dialog);
  // Opens at the folder typed so far and leaves the buffer unchanged when nothing is chosen. Up to
  // MAX_PATH bytes may be written, so the buffer must be at least that large.
  if (BrowseForFolder(dialog, Context.TargetFolder, "")) {
    AddBackslash(Context.TargetFolder);
    SetDlgItemTextA(dialog, IDC_TARGET_FOLDER, Context.TargetFolder);
  }
}

INT_PTR OnCommand(HWND dialog, DialogState& state, int id, int notification) {
  switch (id) {
    case IDOK:
      if (state.uiState == Ready) {
        RunInstallSequence(dialog, state);
      } else if (state.uiState == Busy || state.uiState == Aborted) {
        // A click during a run only records the answer; it must not start a second run inside the
        // first.
        state.userRequest = Proceed;
      }
      return TRUE;
    case IDCANCEL:
      OnCancel(dialog, state);
      return TRUE;
    case IDC_TARGET_FOLDER:
      if (notification == EN_CHANGE) OnTargetFolderChanged(dialog, state);
      return FALSE;
    case IDC_BROWSE:
      OnBrowse(dialog);
      return FALSE;
    case IDC_SKIP_FILE:
      // IDCANCEL as the result makes RunInstaller open the dialog again with a new DialogState and
      // a freshly read plan.
      if (state.uiState == Ready) EndDialog(dialog, IDCANCEL);
      state.userRequest = Skip;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunInstallSequence(HWND dialog, DialogState& state) {
  SetDlgItemTextA(dialog, IDC_SKIP_FILE, LoadText(IDS_SKIP_FILE).c_str());
  ShowControl(dialog, IDC_SKIP_FILE, false);
  ReadTargetFolder(dialog);
  DialogView view(dialog, state);
  RunInstall(state.plan, view);
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<DialogState*>(lParam);
    if (state == nullptr) {
      EndDialog(dialog, 0);
      return TRUE;
    }
    // The window keeps only the pointer, so the caller's DialogState must outlive the dialog.
    KeepDialogState(dialog, state);
    return OnInitDialog(dialog, *state);
  }
  // Messages that come before WM_INITDIALOG find no state yet.
  DialogState* state = DialogStateOf(dialog);
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_PAINT:
      DrawStatusIcon(dialog, state->currentIcon, true, IDC_STATUS_ICON);
      return FALSE;
    case WM_COMMAND:
      return OnCommand(dialog, *state, LOWORD(wParam), HIWORD(wParam));
    default:
      return FALSE;
  }
}
