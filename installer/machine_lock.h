#pragma once

#include <string>

#include "handles.h"
#include "setup_folder.h"

// One installation or removal of a product at a time on the machine, whatever
// its mode (dialog, unattended install, removal) and session. The lock is a file in
// the installer's own folder (setup_folder.h), opened with no sharing and deleted
// when its handle closes, the end of the process included: another run cannot open
// it while it is held, and no user can make or hold it first, since only
// administrators may add to that folder. A global mutex would do the same, but any
// process may create one of any name and so keep every run out.

// The lock's file names are the folder's: LockFileNameFor, IsLockFileName
// (setup_folder.h).

class MachineLock {
 public:
  enum State {
    Taken,
    Busy,      // another run holds it
    Unusable,  // it cannot be had at all: `why` says why
  };

  State Take(std::string& why, const std::string& productKey = std::string());
  bool held() const { return file_.valid(); }
  void Release() { file_.reset(); }

 private:
  UniqueFile file_;
};

// Whether another run holds the lock now; the lock is not kept.
bool MachineLockBusy(const std::string& productKey = std::string());
