#pragma once

#include <string>
#include <vector>

#include "context.h"

class RemovalView;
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
RemovalResult RunRemoval(RemovalView& view, const char* installFolder);
// The upgrade's clean-up in its install folder, once the new version's files are
// in place. Of the files the earlier install's record names (`earlier`, a trusted
// plan), those whose path `listed` (every target path the new install lists)
// does not hold are unregistered and removed when unchanged since they were
// installed, by the removal's rule; a changed one stays, with a log line. Returns
// the listed ones this run did not copy (not in `copied`) that are unchanged, so
// that the new record keeps them: the record then names what is installed.
std::vector<std::string> RemoveLeftovers(RemovalView& view, const RemovalPlan& earlier,
                                         const std::vector<std::string>& listed,
                                         const std::vector<std::string>& copied);
// An upgrade into another folder, once it is complete: removes the earlier install
// in `earlierFolder` as the uninstall would (its Uninstall entry included, which
// the new install then writes afresh), but never a path that `keep` holds (every
// path the new install lists or copied) nor a folder on the way to one or to
// `newFolder`: the same plug-in copy in a browser's folder, with the medium's time,
// would otherwise look unchanged. Nothing is removed when that install's record is
// not trusted or names another product than `productId`; the log says why. Of the
// kept files, those the new install did not copy (not in `copied`: a file of the
// shared folders is never replaced) and that are unchanged go into `carried`, for
// the new record to keep.
RemovalResult RemoveMovedInstall(RemovalView& view, const std::string& earlierFolder, const std::string& newFolder,
                                 const std::string& productId, const std::vector<std::string>& keep,
                                 const std::vector<std::string>& copied, std::vector<std::string>& carried);
// The same, asking `files` about names and handles.
RemovalResult RunRemoval(RemovalView& view, const char* installFolder, RemovalFiles& files);
