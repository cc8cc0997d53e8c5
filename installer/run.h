#pragma once

#include <string>
#include <vector>

#include "context.h"
#include "plan.h"

class InstallView;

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
  // Every file the run copied, by its installed path.
  std::vector<std::string> installed;
};

// Makes the target folder and the plan's directories under it (their paths in
// `plan` become the installed ones) and starts the installation record. False when
// the view declines to overwrite a folder that holds files or a folder cannot be
// made.
bool PrepareTarget(SetupPlan& plan, InstallView& view);

// The whole installation: the folders, the files, the link schemes, the finishing
// step and the uninstall entry.
RunResult RunInstall(const SetupPlan& plan, InstallView& view);
