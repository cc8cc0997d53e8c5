#pragma once

#include <string>
#include <vector>

#include "context.h"

class InstallView;

// The run: carries out the installation that the script read into the directory
// and file tables describes, for the target folder in Context.TargetFolder, and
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

// Makes the target folder and the script's directories under it and starts the
// installation record. False when the view declines to overwrite a folder that
// holds files or a folder cannot be made.
bool PrepareTarget(InstallView& view);

// The whole installation: the folders, the files, the link schemes, the finishing
// step and the uninstall entry.
RunResult RunInstall(InstallView& view);
