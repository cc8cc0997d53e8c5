#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plan.h"

class InstallView;

// The target folder must end up owned by Administrators with no write access for
// other accounts, since every user's browser starts what it holds.

struct SettingsFileFacts;
// Why an existing target folder is refused, or nullptr: a link (reparse point) or a
// folder whose owner is not Administrators, SYSTEM, TrustedInstaller or the running
// account.
const char* TargetFolderRefusal(const SettingsFileFacts& facts);
// An existing target folder that TargetFolderRefusal refuses is shown in a message
// and logged; false then. Asked through SettingsFileAnswers.
bool AcceptExistingTarget(InstallView& view, const char* path);
// Makes the target folder (and the folders above it) with the protected list from
// its first moment. True when `path` is now a folder.
bool MakeTargetFolder(const char* path);
// Gives the target folder, through a handle checked to be a folder and no link,
// owner Administrators and the protected list, inherited by what it holds. A
// failure is logged and makes the run's outcome Serious.
bool ProtectTargetFolder(const char* path);

// The folders on the way to `folder` and `folder` itself that do not exist yet, the
// highest first, each ending in a backslash: what making `folder` makes, and so
// what the uninstall may take away again.
std::vector<std::string> MissingFolders(const std::string& folder);
// Of those, the ones that are folders now.
std::vector<std::string> FoldersMade(const std::vector<std::string>& missing);
