/*
 * Checks how one script line of the form "flags disk: name" becomes a file record in the table of
 * its disk. The fixture gives each test an emptied table and a scratch source folder, and passes
 * both to the parser through a short wrapper. The tests then read the stored records directly,
 * because a line that is passed over returns the same LineTaken as one that is stored. They cover
 * the flags and line syntax, the length limit, the resolving of relative names and the capacity of
 * a disk's group.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "file_table.h"
#include "support.h"

namespace {

class FileTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFileTable();
    // The current folder plays no part: names are made full against the source folder.
    SetCurrentDirectoryA("C:\\");
  }

  // Replaces every group with a value-initialised one, so the next stored line lands in record 0
  // again. Loops over cases call it on each pass for that reason.
  void ClearFileTable() { disks.assign(kDiskCount, DiskGroup{}); }
  FileLineResult AddFileLine(const char* line, int disk, int directoryIndex, unsigned char origin) {
    // The leading :: is needed: this member hides the global function of the same name.
    return ::AddFileLine(disks.data(), folder.c_str(), line, disk, directoryIndex, origin);
  }

  ScratchFolder source{"file-table"};
  // Drops the last character of the path, so that folder + "\\here.txt" has a single separator. It
  // is initialised from source, which must therefore stay declared before it.
  std::string folder = source.path().substr(0, source.path().size() - 1);
  std::vector<DiskGroup> disks;
};

struct LineCase {
  const char* line;
  int disk;              // the pass: 0 or 1
  int result;
  const char* pattern;   // relative to the source folder; nullptr: nothing stored
  bool selected;
  bool askFirst;
};

TEST_F(FileTableTest, FileLines) {
  // The pass counts from 0 and the number in the line from 1, so "2: later.txt" is stored in pass
  // 1 and passed over in pass 0. In these rows ! and + clear selected, ? sets askFirst and *
  // changes neither.
  const LineCase cases[] = {
      {"1: app.exe", 0, LineTaken, "app.exe", true, false},
      {"?1: docs\\*.txt", 0, LineTaken, "docs\\*.txt", true, true},
      {"! 1: optional.dll", 0, LineTaken, "optional.dll", false, false},
      {"+1:second.dll", 0, LineTaken, "second.dll", false, false},
      {"*1: star.txt", 0, LineTaken, "star.txt", true, false},
      {" ? + 1 : both.txt", 0, LineTaken, "both.txt", false, true},
      {"1: trailing.txt \t\r\n", 0, LineTaken, "trailing.txt", true, false},
      {"1:\t  lead.txt", 0, LineTaken, "lead.txt", true, false},
      {"1: caf\xe9 \xc4rger.txt", 0, LineTaken, "caf\xe9 \xc4rger.txt", true, false},
      {"1: cut\x01rest.txt", 0, LineTaken, "cut", true, false},
      {"1 (first disk): any.txt", 0, LineTaken, "any.txt", true, false},
      {"2: later.txt", 0, LineTaken, nullptr, true, false},
      {"2: later.txt", 1, LineTaken, "later.txt", true, false},
      {"12: other.txt", 0, LineTaken, nullptr, true, false},
      {"1:", 0, LineTaken, nullptr, true, false},
      {"0: zero.txt", 0, LineMalformed, nullptr, true, false},
      {"1 nocolon.txt", 0, LineMalformed, nullptr, true, false},
      {"?: nodisk.txt", 0, LineMalformed, nullptr, true, false},
      {"", 0, LineMalformed, nullptr, true, false},
      // A line of another disk is only checked in its own pass.
      {"2 nocolon.txt", 0, LineTaken, nullptr, true, false},
      {"2 nocolon.txt", 1, LineMalformed, nullptr, true, false},
  };
  for (const LineCase& c : cases) {
    ClearFileTable();
    // Directory index 3 and origin 1 differ, so swapping the two would show in the checks below.
    EXPECT_EQ(c.result, AddFileLine(c.line, c.disk, 3, 1)) << c.line;
    const FileRecord& record = disks[c.disk].records[0];
    if (c.pattern == nullptr) {
      EXPECT_STREQ("", record.sourcePattern) << c.line;
      continue;
    }
    EXPECT_EQ(source / c.pattern, record.sourcePattern) << c.line;
    EXPECT_EQ(c.selected, record.selected) << c.line;
    EXPECT_EQ(c.askFirst, record.askFirst) << c.line;
    EXPECT_EQ(3, record.directoryIndex) << c.line;
    EXPECT_EQ(1, record.origin) << c.line;
    EXPECT_STREQ("", disks[1 - c.disk].records[0].sourcePattern) << c.line;
  }
}

TEST_F(FileTableTest, AbsoluteNamesStayAndLongNamesAreRefused) {
  ASSERT_EQ(LineTaken, AddFileLine("1: D:\\media\\x.txt", 0, 0, 0));
  EXPECT_STREQ("D:\\media\\x.txt", disks[0].records[0].sourcePattern);

  // "C:\" takes three characters, so the name is exactly kMaxFileNameLength long and is still
  // accepted; tooLong has one more.
  std::string longest = "1: C:\\" + std::string(kMaxFileNameLength - 3, 'n');
  ASSERT_EQ(LineTaken, AddFileLine(longest.c_str(), 0, 0, 0));
  EXPECT_EQ(longest.substr(3), disks[0].records[1].sourcePattern);
  std::string tooLong = "1: C:\\" + std::string(kMaxFileNameLength - 2, 'n');
  EXPECT_EQ(LineMalformed, AddFileLine(tooLong.c_str(), 0, 0, 0));
  // Short in the line, too long once made absolute against the source folder.
  std::string resolvesTooLong = "1: " + std::string(kMaxFileNameLength, 'r');
  EXPECT_EQ(LineMalformed, AddFileLine(resolvesTooLong.c_str(), 0, 0, 0));
  // Records 0 and 1 hold the two accepted names; an empty record 2 shows that refused lines use up
  // no slot.
  EXPECT_STREQ("", disks[0].records[2].sourcePattern);
}

TEST_F(FileTableTest, RelativeNamesAreMadeFullAgainstTheSourceFolder) {
  // Taken from the folder itself, so that the drive-relative case names the same drive and
  // resolves inside the source folder, while Q: resolves to its root.
  const std::string drive = folder.substr(0, 2);  // the source folder's drive, "C:"
  const struct {
    std::string line;
    std::string pattern;
  } cases[] = {
      {"1: ..\\up.txt", "C:\\velox-tests\\up.txt"},
      {"1: .\\sub\\..\\here.txt", folder + "\\here.txt"},
      {"1: \\top.txt", drive + "\\top.txt"},
      {"1: " + drive + "same.txt", folder + "\\same.txt"},
      {"1: Q:other.txt", "Q:\\other.txt"},
      {"1: \\\\server\\share\\x.txt", "\\\\server\\share\\x.txt"},
  };
  for (const auto& c : cases) {
    ClearFileTable();
    ASSERT_EQ(LineTaken, AddFileLine(c.line.c_str(), 0, 0, 0)) << c.line;
    EXPECT_EQ(c.pattern, disks[0].records[0].sourcePattern) << c.line;
  }
}

TEST_F(FileTableTest, EachDiskHoldsTwoHundredRecords) {
  for (int n = 0; n < kRecordsPerDisk; ++n) {
    std::string line = "1: file" + std::to_string(n) + ".txt";
    ASSERT_EQ(LineTaken, AddFileLine(line.c_str(), 0, 0, 1)) << n;
  }
  EXPECT_EQ(DiskGroupFull, AddFileLine("1: one-more.txt", 0, 0, 1));
  // With 200 records the last index is 199, and the refused line has not overwritten it.
  EXPECT_EQ(source / "file199.txt", disks[0].records[kRecordsPerDisk - 1].sourcePattern);
  // The other disk's group is separate, and lines of disk 1 are passed over in its pass.
  EXPECT_EQ(LineTaken, AddFileLine("1: one-more.txt", 1, 0, 1));
  EXPECT_EQ(LineTaken, AddFileLine("2: disk2.txt", 1, 0, 1));
  // Record 0 is still free for this line because the disk 1 line before it stored nothing.
  EXPECT_EQ(source / "disk2.txt", disks[1].records[0].sourcePattern);
}

}  // namespace
