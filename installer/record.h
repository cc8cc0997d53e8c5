#pragma once

#include <windows.h>

#include <string>
#include <vector>

class InstallView;

// The installation record (desetup.inf in the target folder), which lists what
// an install made so that an uninstaller knows what to remove, and the shared
// settings file, through which the plug-in and the launcher find the installed
// programs.

// Starts a fresh record in TargetFolder with the program's title.
void CreateInstallRecord();
// The record stays open between entries (each entry is written to the system at
// once); this lets it go, as the end of the process would.
void CloseInstallRecord();

// Adds `value` (trimmed) to a numbered section of the record under the first free
// number, unless an equal value is there already. Returns the number the value
// is kept under, 0 when there is nothing to write or the write failed.
int RecordEntry(const char* section, const char* value);

// Notes the installed path, made full (X:\...), in the shared settings file when
// the script lists the file's name under [FilesToRecord], after the file was made
// the installer's own. A file that could not be made ours gets nothing, and the
// run's outcome is Serious.
void RecordFileLocation(InstallView& view, const char* installedPath, const std::vector<std::string>& listed);

// What the closing text adds when the shared settings file could not be made the
// installer's own; nullptr otherwise.
const char* SharedSettingsClosingNote();

// The record's path for the current TargetFolder (MAX_PATH buffer); false, and an
// empty path, when it does not fit.
bool InstallRecordPath(char* path);

// Drops what is kept of the record's sections, as a new process starts without it.
void ForgetInstallRecord();
