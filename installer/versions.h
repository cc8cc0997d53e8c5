#pragma once

#include <windows.h>

#include <vector>

// Which of two candidate copies of a file is newer: by the file versions of their
// version resources, else by their last-write times.

// Results of CompareFileVersions (A is the first file, B the second).
enum VersionComparison {
  NeitherExists = 0,
  FirstNewer = 1,   // or only A exists
  SecondNewer = 2,  // or only B exists
  SameAge = 3,
  // Neither versions nor times could decide; callers act on 0 to 3 only.
  Undecided = -1,
};

VersionComparison CompareFileVersions(const char* pathA, const char* pathB, bool useTimes);

// (dwFileVersionMS, dwFileVersionLS) of a valid version resource; false and (0, 0)
// otherwise.
bool ReadFileVersion(const char* path, DWORD* mostSignificant, DWORD* leastSignificant);

bool GetLastWriteTime(const char* path, FILETIME* lastWrite);

// Product versions as the script's [program] version= and the Uninstall entry's
// DisplayVersion give them: dotted numbers ("1.10.0"), compared part by part as
// numbers, a missing part counting as 0 (1.2 and 1.2.0 are the same version).

// The parts of `text`: one or more runs of decimal digits joined by single dots,
// nothing else (no blanks, no letters, no sign), each part at most 4294967295.
// False, and no parts, otherwise.
bool ParseDottedVersion(const char* text, std::vector<unsigned long>& parts);

// -1 when `a` is older than `b`, 0 when they are the same version, 1 when newer.
int CompareDottedVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);
