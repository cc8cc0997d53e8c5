#pragma once

#include <string>

#include "file_facts.h"

// The installer's own folder in the all-users application-data folder
// (C:\ProgramData\Velox Setup\): it holds the machine-wide lock and the uninstall's
// default log. Users may make folders in ProgramData, so the folder is made with
// owner Administrators and a protected access list (nothing inherited; SYSTEM and
// Administrators full control, Users read and execute), set again through the
// handle of the folder itself; one that is there already is used only when it is
// plain (no link), ours, and its own rules let no other account write it.
//
// Any user may make that name first. What fails the rule is not ours, so it is
// neither deleted nor changed: it is renamed, through the handle that was judged,
// to a fresh name beside it ("Velox Setup.untrusted-<16 hex digits>"), the folder
// is made anew, and the log says what was moved aside and why. Only when it cannot
// be moved (a user holds it open, say) is the folder refused.

extern const char kSetupFolderName[];
// The machine-wide lock's file in it (machine_lock.h).
extern const char kLockFileName[];
// The lock's file name for the product whose Uninstall key is `productKey`: the
// built-in product's (an empty key) keeps kLockFileName, every other product has
// one of its own, so that two products install side by side.
std::string LockFileNameFor(const std::string& productKey);
// Whether `name` is the lock file of some product.
bool IsLockFileName(const char* name);


// Makes the folder, or judges the one there and moves it aside when it is not ours.
// True with `folder` (ending in a backslash) when it may be used; false with `why`
// otherwise.
bool OpenSetupFolder(std::string& folder, std::string& why);

// Removes the folder when it holds nothing (no lock, no log), so that an uninstall
// leaves the machine as the install found it.
void RemoveSetupFolderIfEmpty();
