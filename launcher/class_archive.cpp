#include "class_archive.h"

#include <fstream>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;
constexpr size_t kMaxComment = 0xFFFF;
// Far more than a client archive's directory; a bigger one is not read into memory.
constexpr uint64_t kMaxArchiveSize = 64u * 1024 * 1024;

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

ArchiveAnswer FindArchiveEntry(const std::vector<uint8_t>& bytes, const std::string& entryName) {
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
  if (directoryOffset > end || directorySize > end - directoryOffset) return ArchiveAnswer::Malformed;

  size_t at = directoryOffset;
  const size_t directoryEnd = static_cast<size_t>(directoryOffset) + directorySize;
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

ArchiveAnswer FindArchiveEntryInFile(const std::string& path, const std::string& entryName) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return ArchiveAnswer::Unreadable;
  const std::streamoff size = file.tellg();
  if (size < 0) return ArchiveAnswer::Unreadable;
  if (static_cast<uint64_t>(size) > kMaxArchiveSize) return ArchiveAnswer::Malformed;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) return ArchiveAnswer::Unreadable;
  return FindArchiveEntry(bytes, entryName);
}
