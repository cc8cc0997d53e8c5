#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plan.h"

// The target folder must end up owned by Administrators with no write access for
// other accounts, since every user's browser starts what it holds.

// Makes the target folder and every missing folder above it, each with the
// protected list from its first moment (the folders above also get it through a
// checked handle). False when a level cannot be made or was made by someone else in
// between; true when `path` is now a folder.
bool MakeTargetFolder(const char* path);
// Gives the target folder, through a handle checked to be a folder and no link,
// owner Administrators and the protected list, inherited by what it holds. A
// failure is logged and makes the run's outcome Serious. A system folder keeps its
// own list; `madeNow` says the run has just made the folder (it did not exist).
bool ProtectTargetFolder(const char* path, bool madeNow = false);
// Gives a folder the install made (a level above the target, a browser's plug-in
// folder) owner Administrators and the protected list, inherited by what it holds,
// through a handle checked to be that folder and no link.
bool ProtectMadeFolder(const std::string& folder);

// The folders on the way to `folder` and `folder` itself that do not exist yet, the
// highest first, each ending in a backslash: what making `folder` makes, and so
// what the uninstall may take away again.
std::vector<std::string> MissingFolders(const std::string& folder);
// Of those, the ones that are folders now.
std::vector<std::string> FoldersMade(const std::vector<std::string>& missing);
