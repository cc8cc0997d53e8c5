#include "machine_settings.h"

#include <cstdio>

#include "context.h"
#include "copy.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "record.h"
#include "versions.h"
#include "view.h"

namespace {

// Installations whose title holds this keep the client's machine settings.
const char kMigratingTitle[] = "Glyphwork";

}  // namespace

bool MigratesMachineSettings() { return ContainsNoCase(Context.Title, kMigratingTitle) >= 0; }

void MigrateMachineSettings(InstallView& view, const SetupPlan& plan) {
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
        view.Notice(message, NoticeStyle::Plain);
      }
      RecordFileLocation(view, Context.MachineSettingsFile, plan.filesToRecord);
      break;
    case FirstNewer:
      CopyOneFile(view, plan, Context.WindowsMachineSettingsFile, Context.MachineSettingsFile);
      break;
    case SecondNewer:
    case SameAge:
      CopyOneFile(view, plan, Context.PreviousSettingsPath, Context.MachineSettingsFile);
      break;
    case Undecided:
      // Neither candidate is known to be the newer one, so both stay.
      break;
  }
  // The client application writes this file for every user: modify, not full control.
  // Granted through a handle checked to be a plain file, so that no link swapped
  // in after the check gets the right.
  if (FileExists(Context.MachineSettingsFile) && UnlinkSettingsFile(Context.MachineSettingsFile)) {
    GrantAccessToPlainFile(Context.MachineSettingsFile, kMachineSettingsAccess, UsersGroupSid, view);
  }
}
