#pragma once

#include <string>
#include <vector>

// Removal of the obsolete folders that the setup script lists under [DeleteFolders],
// relative to the target folder. A removal cannot be undone, so the run does it
// last, once the install can no longer be rolled back.

// Deletes each listed folder below the run's target folder (Context.TargetFolder)
// with all its content, without a question or window. Values that could reach
// outside the target folder (absolute, with a drive, starting with a backslash,
// with "." or ".." components, wildcards, through a link, or too long) are refused
// with one log line each. What `installed`
// (the paths this install put in place) names stays, and so do the folders on the
// way to it: the folder is left as its removal before the copy would have left it.
void RemoveListedFolders(const std::vector<std::string>& values,
                         const std::vector<std::string>* installed = nullptr);

// Why a [DeleteFolders] value is refused, or null when `fullPath` (the target
// folder and the value) may be deleted: the plan's DeleteFolderValueRefusal, which
// the medium check asks below the default target, and then what only this machine
// tells: a link on the way, a folder that is or holds a protected folder, or one
// in the Windows folder.
const char* CheckDeleteFolderValue(const char* value, std::string& fullPath);
// The refusal of a value that names a protected folder itself, which
// RemoveListedFolders leaves without a log line.
extern const char kProtectedFolderRefusal[];

// Deletes a folder tree unless it is a protected folder. A link (junction or
// symbolic link) is removed as a link, at the top or anywhere inside the tree, and
// what it points to stays. `permanent` false sends the tree to the recycle bin.
bool DeleteFolderTree(const char* path, bool permanent);
