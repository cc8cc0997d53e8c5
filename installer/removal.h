#pragma once

#include <string>
#include <vector>

#include "context.h"

class InstallView;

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
};

// The whole removal for the install whose record lies in `installFolder`.
RemovalResult RunRemoval(InstallView& view, const char* installFolder);
