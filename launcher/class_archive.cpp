#include "class_archive.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;
constexpr size_t kMaxComment = 0xFFFF;
// Far more than a client archive's directory (with the end record); a bigger one is
// not read into memory.
constexpr uint64_t kMaxDirectoryRead = 64u * 1024 * 1024;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The end record: the last place where the signature is followed by a record whose
// comment runs exactly to the end of the file.
bool FindEndRecord(const std::vector<uint8_t>& bytes, size_t& at) {
  if (bytes.size() < kEndSize) return false;
  const size_t lowest = bytes.size() - kEndSize > kMaxComment ? bytes.size() - kEndSize - kMaxComment : 0;
  for (size_t i = bytes.size() - kEndSize + 1; i-- > lowest;) {
    if (Read32(&bytes[i]) == kEndSignature && i + kEndSize + Read16(&bytes[i + 20]) == bytes.size()) {
      at = i;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ClassEntryName(const std::string& className) {
  std::string name = className;
  for (char& c : name) {
    if (c == '.') c = '/';
  }
  return name + ".class";
}

namespace {

// Looks for entryName in `bytes`, which hold the archive from file offset `base` to
// its end. When the directory starts before `base`, nothing is decided: `needFrom`
// says where the bytes must start.
ArchiveAnswer FindEntryInTail(const std::vector<uint8_t>& bytes, uint64_t base, const std::string& entryName,
                              uint64_t* needFrom) {
  size_t end = 0;
  if (!FindEndRecord(bytes, end)) return ArchiveAnswer::Malformed;
  const uint8_t* record = &bytes[end];
  const uint16_t disk = Read16(record + 4);
  const uint16_t directoryDisk = Read16(record + 6);
  const uint16_t entriesHere = Read16(record + 8);
  const uint16_t entries = Read16(record + 10);
  const uint32_t directorySize = Read32(record + 12);
  const uint32_t directoryOffset = Read32(record + 16);
  // Split archives and the 64-bit extension (all-ones fields) are not what the
  // installer lays down; they are refused rather than half read.
  if (disk != 0 || directoryDisk != 0 || entriesHere != entries || entries == 0xFFFF ||
      directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    return ArchiveAnswer::Malformed;
  }
  const uint64_t endOffset = base + end;
  if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset) return ArchiveAnswer::Malformed;
  if (directoryOffset < base) {
    *needFrom = directoryOffset;
    return ArchiveAnswer::Unreadable;
  }

  size_t at = static_cast<size_t>(directoryOffset - base);
  const size_t directoryEnd = at + directorySize;
  bool found = false;
  for (uint16_t i = 0; i < entries; ++i) {
    if (directoryEnd - at < kEntrySize || Read32(&bytes[at]) != kEntrySignature) return ArchiveAnswer::Malformed;
    const size_t nameLength = Read16(&bytes[at + 28]);
    const size_t total = kEntrySize + nameLength + Read16(&bytes[at + 30]) + Read16(&bytes[at + 32]);
    const uint32_t localOffset = Read32(&bytes[at + 42]);
    if (directoryEnd - at < total || localOffset >= directoryOffset) return ArchiveAnswer::Malformed;
    const char* name = reinterpret_cast<const char*>(&bytes[at + kEntrySize]);
    if (!found && nameLength == entryName.size() && entryName.compare(0, nameLength, name, nameLength) == 0) {
      found = true;
    }
    at += total;
  }
  // Every entry is read even after a match: a directory that does not hold what it
  // claims is refused whatever it holds.
  if (at != directoryEnd) return ArchiveAnswer::Malformed;
  return found ? ArchiveAnswer::HasEntry : ArchiveAnswer::NoEntry;
}

// The file's bytes from `from` to its end (never more than the directory limit
// and the end record, so one read of a DWORD's length).
bool ReadFrom(HANDLE file, uint64_t size, uint64_t from, std::vector<uint8_t>& bytes) {
  bytes.assign(static_cast<size_t>(size - from), 0);
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(from);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
  DWORD got = 0;
  return bytes.empty() ||
         (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
}

}  // namespace

ArchiveAnswer FindArchiveEntry(const std::vector<uint8_t>& bytes, const std::string& entryName) {
  uint64_t needFrom = 0;
  ArchiveAnswer answer = FindEntryInTail(bytes, 0, entryName, &needFrom);
  // The whole archive is at hand, so a directory before its start cannot be.
  return answer == ArchiveAnswer::Unreadable ? ArchiveAnswer::Malformed : answer;
}

ArchiveAnswer FindArchiveEntryInFile(const std::string& path, const std::string& entryName) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ArchiveAnswer::Unreadable;
  ArchiveAnswer answer = FindArchiveEntryInHandle(file, entryName);
  CloseHandle(file);
  return answer;
}

ArchiveAnswer FindArchiveEntryInHandle(HANDLE file, const std::string& entryName) {
  LARGE_INTEGER length;
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &length) || length.QuadPart < 0) {
    return ArchiveAnswer::Unreadable;
  }
  const uint64_t size = static_cast<uint64_t>(length.QuadPart);
  // Only the end record (with its comment) and the directory are read: a client
  // archive may be large, its directory is small.
  const uint64_t tail = kEndSize + kMaxComment;
  std::vector<uint8_t> bytes;
  uint64_t from = size > tail ? size - tail : 0;
  if (!ReadFrom(file, size, from, bytes)) return ArchiveAnswer::Unreadable;
  uint64_t needFrom = 0;
  ArchiveAnswer answer = FindEntryInTail(bytes, from, entryName, &needFrom);
  if (answer != ArchiveAnswer::Unreadable) return answer;
  if (size - needFrom > kMaxDirectoryRead) return ArchiveAnswer::Malformed;
  if (!ReadFrom(file, size, needFrom, bytes)) return ArchiveAnswer::Unreadable;
  answer = FindEntryInTail(bytes, needFrom, entryName, &needFrom);
  return answer == ArchiveAnswer::Unreadable ? ArchiveAnswer::Malformed : answer;
}
