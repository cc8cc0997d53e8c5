#pragma once

#include <string>

#include "permissions.h"

// The installer's own folder in the all-users application-data folder
// (C:\ProgramData\Velox Setup\): it holds the machine-wide lock and the uninstall's
// default log. Users may make folders in ProgramData, so the folder is made with
// owner Administrators and a protected access list (nothing inherited; SYSTEM and
// Administrators full control, Users read and execute), set again through the
// handle of the folder itself; one that is there already is used only when it is
// plain (no link) and its own rules let no other account write it.

extern const char kSetupFolderName[];
// The machine-wide lock's file in it (machine_lock.h).
extern const char kLockFileName[];

// The answers the folder and the logs are judged by: AskSettingsFile, unless a
// test puts in answers of its own (Wine answers the running user as every owner
// and makes no links).
extern SettingsFileQuestions SetupFileAnswers;

// Makes the folder or judges the one there. True with `folder` (ending in a
// backslash) when it may be used; false with `why` otherwise.
bool OpenSetupFolder(std::string& folder, std::string& why);

// Removes the folder when it holds nothing (no lock, no log), so that an uninstall
// leaves the machine as the install found it.
void RemoveSetupFolderIfEmpty();
