#include "file_table.h"

#include <cstring>

#include "paths.h"

DiskGroup FileTable[kDiskCount];

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void ClearFileTable() { memset(FileTable, 0, sizeof FileTable); }

FileLineResult AddFileLine(const char* line, int disk, int directoryIndex, unsigned char origin) {
  if (line == nullptr || disk < 0 || disk >= kDiskCount) return LineMalformed;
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
  char pattern[MAX_PATH];
  memcpy(pattern, line + nameStart, nameLength);
  pattern[nameLength] = '\0';
  DWORD fullLength = GetFullPathNameA(pattern, 0, nullptr, nullptr);
  if (fullLength == 0 || fullLength > MAX_PATH) return LineMalformed;
  MakeAbsolute(pattern);

  DiskGroup& group = FileTable[disk];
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
