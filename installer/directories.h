#pragma once

#include <windows.h>

class InstallView;

// The target directories: the setup script's [directories], the Windows, system
// and all-users application-data folders and the browsers' plug-in folders, each
// with the script section that lists its files.

constexpr int kDirectorySlots = 100;
// [directories] may name at most this many directories.
constexpr int kMaxScriptDirectories = 98;
constexpr int kMaxDirectoryKeyLength = 199;

// Where an entry's folder lies.
enum DirectoryOrigin : unsigned char { FixedFolder = 0, ScriptFolder = 1, PluginFolder = 2 };

struct DirectoryEntry {
  char path[MAX_PATH];       // receives the files; script folders get it on install
  char givenPath[MAX_PATH];  // as the script or the system gave it
  char name[MAX_PATH];       // also the script section that lists its files
  bool inUse;                // path was not empty when the entry was made
  unsigned char origin;      // DirectoryOrigin
};

// Entry 0 is the first [directories] key; on install its path is the target folder.
extern DirectoryEntry DirectoryTable[kDirectorySlots];
extern int DirectoryCount;

struct DirectoryResult {
  enum Code { Ok = 100, TooMany = 20, ScriptMissing = 21, NoDirectories = 22, InvalidSection = 23 };
  Code code;
  // InvalidSection: the entry whose section is invalid, or kDirectoriesSection when
  // [directories] itself holds a name or value too long to keep.
  int entry;
};
constexpr int kDirectoriesSection = -1;

// Appends an entry (givenPath = path). False, and nothing written, when all slots
// are taken.
bool AddDirectoryEntry(const char* path, const char* name, unsigned char origin);

// Rebuilds the table, the default TargetFolder and the FileTable from the script.
DirectoryResult BuildDirectoryTable();

// The default target folder from entry 0 and [program] useProgramFiles.
void SetDefaultTargetFolder();

// Label of disk 0 or 1 from [disks]; false when the disk is not listed.
bool ReadDiskLabel(int disk);

// Passes every file line of `section` to the FileTable for one disk.
DirectoryResult ReadFileSection(int disk, int entry, const char* section, unsigned char origin);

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
