#pragma once

#include <string>
#include <vector>

#include "context.h"

class InstallView;
class RemovalFiles;
struct RemovalPlan;

// The uninstall: removes what the installation record in an install folder says
// this install made, and nothing else, telling `view` what happens.

struct RemovalResult {
  enum Ending {
    Refused,    // the record is missing, untrusted or names what this install did not make
    Stopped,    // a request to stop reached the removal
    Completed,  // everything the record names was handled
  };
  Ending ending = Refused;
  InstallOutcomeValue outcome = Clean;
  // Something in use is removed when the machine restarts.
  bool restartNeeded = false;
  // What was left in place, each with why (a file changed since the install, ...).
  std::vector<std::string> kept;
  // Why nothing was removed, when the ending is Refused.
  std::string refusal;
};

// The whole removal for the install whose record lies in `installFolder`. The
// result says what the closing message needs: `view` is told of no refusal or
// restart, so that one message says it all.
RemovalResult RunRemoval(InstallView& view, const char* installFolder);
// The upgrade's clean-up in its install folder, once the new version's files are
// in place. Of the files the earlier install's record names (`earlier`, a trusted
// plan), those whose path `listed` (every target path the new install lists)
// does not hold are unregistered and removed when unchanged since they were
// installed, by the removal's rule; a changed one stays, with a log line. Returns
// the listed ones this run did not copy (not in `copied`) that are unchanged, so
// that the new record keeps them: the record then names what is installed.
std::vector<std::string> RemoveLeftovers(InstallView& view, const RemovalPlan& earlier,
                                         const std::vector<std::string>& listed,
                                         const std::vector<std::string>& copied);
// The same, asking `files` about names and handles.
RemovalResult RunRemoval(InstallView& view, const char* installFolder, RemovalFiles& files);
