#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "file_table.h"
#include "support.h"

namespace {

class FileTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFileTable();
    SetCurrentDirectoryA(source.path().c_str());
  }

  ScratchFolder source{"file-table"};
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
    EXPECT_EQ(c.result, AddFileLine(c.line, c.disk, 3, 1)) << c.line;
    const FileRecord& record = FileTable[c.disk].records[0];
    if (c.pattern == nullptr) {
      EXPECT_STREQ("", record.sourcePattern) << c.line;
      continue;
    }
    EXPECT_EQ(source / c.pattern, record.sourcePattern) << c.line;
    EXPECT_EQ(c.selected, record.selected) << c.line;
    EXPECT_EQ(c.askFirst, record.askFirst) << c.line;
    EXPECT_EQ(3, record.directoryIndex) << c.line;
    EXPECT_EQ(1, record.origin) << c.line;
    EXPECT_STREQ("", FileTable[1 - c.disk].records[0].sourcePattern) << c.line;
  }
}

TEST_F(FileTableTest, AbsoluteNamesStayAndLongNamesAreRefused) {
  ASSERT_EQ(LineTaken, AddFileLine("1: D:\\media\\x.txt", 0, 0, 0));
  EXPECT_STREQ("D:\\media\\x.txt", FileTable[0].records[0].sourcePattern);

  std::string longest = "1: C:\\" + std::string(kMaxFileNameLength - 3, 'n');
  ASSERT_EQ(LineTaken, AddFileLine(longest.c_str(), 0, 0, 0));
  EXPECT_EQ(longest.substr(3), FileTable[0].records[1].sourcePattern);
  std::string tooLong = "1: C:\\" + std::string(kMaxFileNameLength - 2, 'n');
  EXPECT_EQ(LineMalformed, AddFileLine(tooLong.c_str(), 0, 0, 0));
  // Short in the line, too long once made absolute against the source folder.
  std::string resolvesTooLong = "1: " + std::string(kMaxFileNameLength, 'r');
  EXPECT_EQ(LineMalformed, AddFileLine(resolvesTooLong.c_str(), 0, 0, 0));
  EXPECT_STREQ("", FileTable[0].records[2].sourcePattern);
}

TEST_F(FileTableTest, EachDiskHoldsTwoHundredRecords) {
  for (int n = 0; n < kRecordsPerDisk; ++n) {
    std::string line = "1: file" + std::to_string(n) + ".txt";
    ASSERT_EQ(LineTaken, AddFileLine(line.c_str(), 0, 0, 1)) << n;
  }
  EXPECT_EQ(DiskGroupFull, AddFileLine("1: one-more.txt", 0, 0, 1));
  EXPECT_EQ(source / "file199.txt", FileTable[0].records[kRecordsPerDisk - 1].sourcePattern);
  // The other disk's group is separate, and lines of disk 1 are passed over in its pass.
  EXPECT_EQ(LineTaken, AddFileLine("1: one-more.txt", 1, 0, 1));
  EXPECT_EQ(LineTaken, AddFileLine("2: disk2.txt", 1, 0, 1));
  EXPECT_EQ(source / "disk2.txt", FileTable[1].records[0].sourcePattern);
}

}  // namespace
