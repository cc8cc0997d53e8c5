#include "file_table.h"

#include <cstring>
#include <string>

#include "paths.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// `name` made full against `source` as the source folder being the current folder
// would make it; false when the result does not fit a path.
bool FullSourceName(const char* source, const char* name, char* full) {
  std::string joined;
  bool sourceHasDrive = IsDriveLetter(source[0]) && source[1] == ':';
  bool driveOfName = IsDriveLetter(name[0]) && name[1] == ':';
  bool sameDrive = driveOfName && sourceHasDrive && (name[0] | 0x20) == (source[0] | 0x20);
  if (driveOfName && IsSeparator(name[2])) {
    joined = name;  // absolute
  } else if (driveOfName) {
    // Relative to the drive's current folder: the source folder on its own drive,
    // the root elsewhere.
    joined = sameDrive ? std::string(source) + "\\" + (name + 2) : std::string(name, 2) + "\\" + (name + 2);
  } else if (IsSeparator(name[0]) && IsSeparator(name[1])) {
    joined = name;  // a UNC path
  } else if (IsSeparator(name[0])) {
    joined = (sourceHasDrive ? std::string(source, 2) : std::string()) + name;
  } else {
    joined = std::string(source) + "\\" + name;
  }
  DWORD length = GetFullPathNameA(joined.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH;
}

}  // namespace

FileLineResult AddFileLine(DiskGroup* disks, const char* sourceFolder, const char* line, int disk,
                           int directoryIndex, unsigned char origin) {
  if (disks == nullptr || sourceFolder == nullptr || line == nullptr || disk < 0 || disk >= kDiskCount) {
    return LineMalformed;
  }
  size_t end = strlen(line);
  while (end > 0 && IsWhite(line[end - 1])) --end;

  size_t at = 0;
  bool askFirst = false;
  bool selected = true;
  for (; at < end && !IsDigit(line[at]); ++at) {
    if (line[at] == '?') askFirst = true;
    if (line[at] == '!' || line[at] == '+') selected = false;
  }
  if (at == end) return LineMalformed;

  // Only 1 and 2 name a disk; a long run of digits is simply another number.
  long number = 0;
  for (; at < end && IsDigit(line[at]); ++at) {
    if (number < 1000) number = number * 10 + (line[at] - '0');
  }
  if (number == 0) return LineMalformed;
  if (number != disk + 1) return LineTaken;

  while (at < end && line[at] != ':') ++at;
  if (at == end) return LineMalformed;
  ++at;
  while (at < end && IsWhite(line[at])) ++at;

  size_t nameStart = at;
  while (at < end && static_cast<unsigned char>(line[at]) >= 32) ++at;
  size_t nameLength = at - nameStart;
  // A line that names no file installs nothing; an empty pattern must not be
  // stored, as it would end the group and hide the records after it.
  if (nameLength == 0) return LineTaken;
  // A name past the table's limits is refused rather than kept cut.
  if (nameLength > kMaxFileNameLength) return LineMalformed;
  char name[MAX_PATH];
  memcpy(name, line + nameStart, nameLength);
  name[nameLength] = '\0';
  char pattern[MAX_PATH];
  if (!FullSourceName(sourceFolder, name, pattern)) return LineMalformed;

  DiskGroup& group = disks[disk];
  int slot = 0;
  while (slot < kRecordsPerDisk && group.records[slot].sourcePattern[0] != '\0') ++slot;
  if (slot == kRecordsPerDisk) return DiskGroupFull;
  FileRecord& record = group.records[slot];
  CopyText(record.sourcePattern, sizeof record.sourcePattern, pattern);
  record.origin = origin;
  record.directoryIndex = static_cast<unsigned char>(directoryIndex);
  record.selected = selected;
  record.askFirst = askFirst;
  return LineTaken;
}

bool SourceMatchPath(const char* folder, const WIN32_FIND_DATAA& found, char* match, bool* tooLong) {
  match[0] = '\0';
  if (tooLong != nullptr) *tooLong = false;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (CopyText(match, MAX_PATH, folder) && AppendText(match, MAX_PATH, found.cFileName)) return true;
  match[0] = '\0';
  if (tooLong != nullptr) *tooLong = true;
  return false;
}
