// The launcher's reader of the client archive's directory: which classes it holds,
// and archives that are damaged or built to mislead.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "class_archive.h"
#include "zip_writer.h"

namespace {

// Holds a folder entry besides the classes, so that asking for "com/example" can show that a
// folder is not taken for a class.
const std::vector<std::string> kEntries = {"META-INF/MANIFEST.MF", "com/example/", "com/example/App.class",
                                           "com/example/App$Inner_2.class"};

TEST(ClassArchive, FindsExactlyTheClassesItHolds) {
  // The archive comment contains the four bytes that open an end record. A search from the end of
  // the file meets them before the real record and must not stop there.
  const std::vector<uint8_t> zip = zipfile::Make(kEntries, nullptr, "a comment PK\x05\x06 inside");
  // Dots and slashes name the same class, but case counts, and the beginning of a name such as
  // "Ap" is no match.
  const std::pair<const char*, ArchiveAnswer> cases[] = {
      {"com/example/App", ArchiveAnswer::HasEntry},
      {"com.example.App", ArchiveAnswer::HasEntry},
      {"com/example/App$Inner_2", ArchiveAnswer::HasEntry},
      {"com/example/app", ArchiveAnswer::NoEntry},
      {"com/example/Ap", ArchiveAnswer::NoEntry},
      {"java/lang/Thread", ArchiveAnswer::NoEntry},
      {"com/example", ArchiveAnswer::NoEntry},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindArchiveEntry(zip, ClassEntryName(c.first)), c.second) << c.first;
  }
  // An archive without entries is still well formed, so the answer is NoEntry and not Malformed.
  EXPECT_EQ(FindArchiveEntry(zipfile::Make({}), "com/example/App.class"), ArchiveAnswer::NoEntry);
}

// Each case damages one aspect of a good archive and asks for a class that the good one holds, so
// an overlooked fault would not go by as NoEntry.
TEST(ClassArchive, DamagedArchivesAreRefusedWhole) {
  zipfile::Layout layout;
  const std::vector<uint8_t> good = zipfile::Make(kEntries, &layout);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Zip fields are stored low byte first, whatever the order in memory.
  auto set32 = [](std::vector<uint8_t>& b, size_t i, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  auto set16 = [](std::vector<uint8_t>& b, size_t i, uint16_t v) {
    b[i] = static_cast<uint8_t>(v);
    b[i + 1] = static_cast<uint8_t>(v >> 8);
  };
  // The cases patch fields relative to these two records. In the end record, 8 and 10 are the
  // entry counts, 12 the directory's size, 16 its offset and 20 the comment length; in a directory
  // entry, 28 is the name length and 42 the local header offset. The good archive has four
  // entries, so counts of 9 and 1 are both wrong.
  const size_t end = layout.endOffset;
  const size_t directory = layout.directoryOffset;
  const Case cases[] = {
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"cut inside the end record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }},
      {"cut inside the directory", [&](std::vector<uint8_t>& b) { b.erase(b.begin() + directory + 60, b.begin() + end); }},
      {"directory offset past the end record", [&](std::vector<uint8_t>& b) { set32(b, end + 16, static_cast<uint32_t>(end + 1)); }},
      {"directory size past the end record", [&](std::vector<uint8_t>& b) { set32(b, end + 12, 0x7FFFFFFF); }},
      {"more entries than the directory holds", [&](std::vector<uint8_t>& b) { set16(b, end + 8, 9); set16(b, end + 10, 9); }},
      {"fewer entries than the directory holds", [&](std::vector<uint8_t>& b) { set16(b, end + 8, 1); set16(b, end + 10, 1); }},
      {"a name running past the directory", [&](std::vector<uint8_t>& b) { set16(b, directory + 28, 0xFFFF); }},
      {"an entry without its signature", [&](std::vector<uint8_t>& b) { b[directory] = 'X'; }},
      {"a local header offset inside the directory", [&](std::vector<uint8_t>& b) { set32(b, directory + 42, static_cast<uint32_t>(directory)); }},
      {"split over disks", [&](std::vector<uint8_t>& b) { set16(b, end + 4, 1); }},
      {"64-bit extension markers", [&](std::vector<uint8_t>& b) { set32(b, end + 16, 0xFFFFFFFF); }},
      {"a comment length past the end", [&](std::vector<uint8_t>& b) { set16(b, end + 20, 3); }},
      {"not a zip at all", [](std::vector<uint8_t>& b) { b.assign(100, 'x'); }},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so damage does not add up from case to case.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_EQ(FindArchiveEntry(bytes, "com/example/App.class"), ArchiveAnswer::Malformed) << c.name;
  }
  // A file that cannot be opened is told apart from one with bad content.
  EXPECT_EQ(FindArchiveEntryInFile("C:\\no such folder\\client.jar", "com/example/App.class"),
            ArchiveAnswer::Unreadable);
}

// A large archive, and one whose directory is larger than the end record's window:
// only the directory is read, so neither is refused for its size.
TEST(ClassArchive, LargeArchivesAndLargeDirectoriesAreReadFromTheFile) {
  char temp[MAX_PATH] = "";
  // The returned path ends in a backslash, so the file name can be appended directly.
  ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
  const std::string path = std::string(temp) + "velox-large-client.jar";

  zipfile::Layout layout;
  std::vector<uint8_t> zip = zipfile::Make(kEntries, &layout);
  // 80 MB of leading data, as a self-extracting stub would put there; the end
  // record's directory offset moves with it.
  const size_t pad = 80u * 1024 * 1024;
  std::vector<uint8_t> large(pad, 0);
  large.insert(large.end(), zip.begin(), zip.end());
  // Only this offset is moved, to 83,886,080 plus the old one. The local header offsets inside the
  // entries keep their old values, and the lookup must still find the class.
  const uint32_t directory = static_cast<uint32_t>(pad + layout.directoryOffset);
  for (int i = 0; i < 4; ++i) large[pad + layout.endOffset + 16 + i] = static_cast<uint8_t>(directory >> (8 * i));
  ASSERT_TRUE(zipfile::Write(path, large));
  // clear() alone keeps the memory; shrink_to_fit() asks for the 80 MB back before the file is
  // read.
  large.clear();
  large.shrink_to_fit();
  EXPECT_EQ(FindArchiveEntryInFile(path, "com/example/App.class"), ArchiveAnswer::HasEntry);
  EXPECT_EQ(FindArchiveEntryInFile(path, "com/example/Other.class"), ArchiveAnswer::NoEntry);

  std::vector<std::string> many(kEntries);
  // Each of these entries takes at least 80 bytes, 46 fixed and 34 of name, so the directory
  // exceeds 240,000 bytes, while an end record with the longest comment takes 65,557.
  for (int i = 0; i < 3000; ++i) many.push_back("com/example/generated/Class" + std::to_string(i) + ".class");
  ASSERT_TRUE(zipfile::Write(path, zipfile::Make(many)));
  EXPECT_EQ(FindArchiveEntryInFile(path, "com/example/App.class"), ArchiveAnswer::HasEntry);
  // The last entry of the directory, so a reader that stopped after a first block would miss it.
  EXPECT_EQ(FindArchiveEntryInFile(path, "com/example/generated/Class2999.class"), ArchiveAnswer::HasEntry);
  DeleteFileA(path.c_str());
}

}  // namespace
