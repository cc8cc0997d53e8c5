#pragma once

#include <windows.h>

// The files to install, per installation disk, as the setup script's file lines
// name them. A file line is: flags, the disk number, a colon, the file name or
// wildcard pattern, e.g. "? 1: docs\*.txt".

constexpr int kDiskCount = 2;
constexpr int kRecordsPerDisk = 200;
constexpr int kDiskLabelLength = 20;
constexpr int kMaxFileNameLength = 243;

struct FileRecord {
  char sourcePattern[MAX_PATH];   // absolute; may hold wildcards; empty ends the group
  unsigned char origin;           // the target DirectoryEntry's origin
  unsigned char directoryIndex;   // the target DirectoryEntry
  bool selected;                  // false for the optional components ('!', '+'): never copied
  bool askFirst;                  // '?': ask before copying each matching file
};

struct DiskGroup {
  char label[kDiskLabelLength + 1];
  FileRecord records[kRecordsPerDisk];
};

// Results of AddFileLine.
enum FileLineResult { LineTaken = 0, LineMalformed = 1, DiskGroupFull = 2 };

// Parses one file line into `disks` (disk 1, disk 2) for the pass of disk `disk`
// (0 or 1). A line of the other disk is passed over (LineTaken); its own pass takes
// it. Relative names are made absolute against `sourceFolder`.
// Whether `found`, an entry that a search for a record's pattern in `folder` gave,
// is a file the copy takes: a regular file whose path (`folder` and its name) fits
// MAX_PATH; `match` (MAX_PATH bytes) gets the path. `tooLong` tells a file passed
// over only because its path does not fit. The copy and velox-medium take the same
// files.
bool SourceMatchPath(const char* folder, const WIN32_FIND_DATAA& found, char* match, bool* tooLong);

FileLineResult AddFileLine(DiskGroup* disks, const char* sourceFolder, const char* line, int disk,
                           int directoryIndex, unsigned char origin);
