#include "finish.h"

#include <cstdio>

#include "context.h"
#include "copy.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "progress.h"
#include "record.h"
#include "resource.h"
#include "status.h"
#include "versions.h"

namespace {

// Installations whose title holds this keep the client's machine settings.
const char kMigratingTitle[] = "Glyphwork";

struct OutcomeLook {
  int text;
  int icon;
};

OutcomeLook LookOf(InstallOutcomeValue outcome) {
  switch (outcome) {
    case Clean:
      return {IDS_SUCCESS, IDI_SUCCESS};
    case Problems:
      return {IDS_SOME_PROBLEMS, IDI_PROBLEMS};
    case Serious:
      break;
  }
  return {IDS_SERIOUS_PROBLEMS, IDI_SERIOUS};
}

}  // namespace

void FinishInstall(HWND dialog) {
  BringWindowToTop(dialog);
  SetFocus(dialog);
  EnableControl(dialog, IDC_BROWSE, false);

  OutcomeLook look = LookOf(Context.InstallOutcome);
  StatusText(dialog, look.text, false, SharedSettingsClosingNote());
  Context.UiState = Finished;
  Context.CurrentIcon = ProgramIcon(look.icon);
  DrawStatusIcon(dialog, Context.CurrentIcon, false, IDC_STATUS_ICON);

  HWND finish = DialogControl(dialog, IDCANCEL);
  SetWindowTextA(finish, "Finish");
  SetDefaultButton(dialog, IDCANCEL);
  SetFocus(finish);
  EnableControl(dialog, IDCANCEL, true);
  ShowControl(dialog, IDOK, false);

  CompleteProgress(dialog);

  if (ContainsNoCase(Context.Title, kMigratingTitle) >= 0) MigrateMachineSettings(dialog);
}

void MigrateMachineSettings(HWND dialog) {
  // Users may remake this file, so its name may be a link by now: never written
  // through or granted, it becomes a plain file first. Empty when its path was cut.
  if (!UnlinkSettingsFile(Context.MachineSettingsFile)) {
    InstallLogFormat("Machine settings not carried over to %s", Context.MachineSettingsFile);
    return;
  }
  switch (CompareFileVersions(Context.WindowsMachineSettingsFile, Context.PreviousSettingsPath, true)) {
    case NeitherExists:
      if (!WritePrivateProfileStringA("Test", "Write", "1", Context.MachineSettingsFile)) {
        char message[kScratchSize];
        snprintf(message, sizeof message, "Unable to test write to %s", Context.MachineSettingsFile);
        TitledMessage(dialog, message, MB_OK);
      }
      RecordFileLocation(dialog, Context.MachineSettingsFile);
      break;
    case FirstNewer:
      CopyOneFile(dialog, Context.WindowsMachineSettingsFile, Context.MachineSettingsFile);
      break;
    case SecondNewer:
    case SameAge:
      CopyOneFile(dialog, Context.PreviousSettingsPath, Context.MachineSettingsFile);
      break;
    case Undecided:
      // Neither candidate is known to be the newer one, so both stay.
      break;
  }
  // The client application writes this file for every user: modify, not full control.
  // Granted through a handle checked to be a plain file, so that no link swapped
  // in after the check gets the right.
  if (FileExists(Context.MachineSettingsFile) && UnlinkSettingsFile(Context.MachineSettingsFile)) {
    GrantAccessToPlainFile(Context.MachineSettingsFile, kMachineSettingsAccess, UsersGroupSid);
  }
}
