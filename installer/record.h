#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class InstallView;
class InstallJournal;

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
// run's outcome is Serious. `journal` (when given) notes each entry as it was
// before, for a rollback.
void RecordFileLocation(InstallView& view, const char* installedPath, const std::vector<std::string>& listed,
                        InstallJournal* journal = nullptr);

// What the closing text adds when the shared settings file could not be made the
// installer's own; nullptr otherwise.
const char* SharedSettingsClosingNote();

// The record's path for the current TargetFolder (MAX_PATH buffer); false, and an
// empty path, when it does not fit.
bool InstallRecordPath(char* path);

// Drops what is kept of the record's sections, as a new process starts without it.
void ForgetInstallRecord();

// What the record keeps for the uninstall besides the sections above, each in a
// section of its own so that those stay as they were.
extern const char kInstallRecordName[];     // desetup.inf
extern const char kFileStatesSection[];     // [Files] number = size,last-write time
extern const char kCreatedFoldersSection[];  // numbered: folders this install made
extern const char kPluginFoldersSection[];   // numbered: the browsers' plug-in folders it filled
extern const char kSettingsFileSection[];    // path = the shared settings file it wrote to
extern const char kSettingsEntriesSection[];  // name = value it wrote under [Setup] there
extern const char kLinkSchemesSection[];     // numbered: the link schemes it registered

// Notes the size and last-write time that the file `path`, kept under `number` in
// [Files], has now. The states are written together by FinishInstallRecord: written
// one by one between the [Files] lines they would cost every later entry a rewrite
// of the whole record.
void RecordFileState(int number, const char* path);
// Writes what the record keeps for the end of the run: the shared settings entries
// written since the record was started, then the file states, as one section.
void FinishInstallRecord();

// Adds or replaces `key` = `value` in a keyed section of the record; false when the
// write failed.
bool RecordKeyedValue(const char* section, const char* key, const char* value);

// A file state as the record writes it, and read back; false for a malformed text.
std::string FileStateText(uint64_t size, const FILETIME& lastWrite);
bool ParseFileState(const char* text, uint64_t* size, FILETIME* lastWrite);
