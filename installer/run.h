#pragma once

#include <string>
#include <vector>

#include "context.h"
#include "plan.h"

class InstallView;
class InstallJournal;
struct RemovalPlan;

// The run: carries out a plan for the target folder in Context.TargetFolder, and
// tells `view` what happens. Calls nothing above it; every window, message box and
// message queue is the view's.

struct RunResult {
  enum Ending {
    NotPrepared,  // the target folder was not made (declined, or it cannot be made)
    Stopped,      // a request to stop reached the run between files
    Completed,    // every file was handled
  };
  Ending ending = NotPrepared;
  InstallOutcomeValue outcome = Clean;
  // Files in use were copied beside themselves and go in at the next restart.
  bool restartNeeded = false;
  // Every file the run copied, by its installed path.
  std::vector<std::string> installed;
};

// An earlier install of the same product, found through the product's Uninstall
// entry (its InstallLocation and DisplayVersion) and the trusted record in that
// folder written for the same product, and what this install is over it.
struct EarlierInstall {
  enum Kind {
    None,        // no entry, or no trusted record of this product where it points
    NotCompared, // the script gives no version, or none that is a dotted number
    Upgrade,     // the installed version is older, or it has none that is a dotted number
    Repair,      // the same version
    Downgrade,   // the installed version is newer: refused, nothing changed
  };
  Kind kind = None;
  std::string folder;   // the install folder, ending in a backslash
  std::string version;  // the installed DisplayVersion
};

// Looks for the earlier install of plan.identity and compares its version with
// plan.version; the log says what was found unless `quiet`.
EarlierInstall FindEarlierInstall(const SetupPlan& plan, bool quiet = false);

// The folder an install proposes (the dialog) or takes (/S without /DIR=): the
// installed folder for an upgrade or a repair, the plan's default otherwise.
std::string ProposedTarget(const SetupPlan& plan, const EarlierInstall& earlier);

// Makes the target folder and the plan's directories under it (their paths in
// `plan` become the installed ones) and starts the installation record. False when
// the view declines to overwrite a folder that holds files or a folder cannot be
// made. `earlier` (when given) gets the trusted record of the same product's
// earlier install in the target folder, read before the new record replaces it.
// `journal` (when given) notes the folders made and keeps the earlier record.
bool PrepareTarget(SetupPlan& plan, InstallView& view, RemovalPlan* earlier = nullptr,
                   InstallJournal* journal = nullptr);

// The whole installation: the folders, the files, the link schemes, the finishing
// step and the uninstall entry. An upgrade into another folder than the installed
// one removes the earlier install once the new one is complete and clean.
// Unattended, a run that does not complete (stopped, or with problems) is rolled
// back: the machine is left as the run found it. The steps that cannot be undone
// ([DeleteFolders], the machine settings carry-over) run only after a run that can
// no longer be rolled back: a complete one, or in the dialog one whose copy went
// through every file.
RunResult RunInstall(const SetupPlan& plan, InstallView& view);
