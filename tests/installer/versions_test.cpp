/*
 * Checks how two files, or two dotted version texts, are ranked by age. Place() puts files with
 * chosen dates into a scratch folder, either copies of libraries with known versions or plain text
 * without one. The comparison tests set dates against versions, so a result shows which of the two
 * decided. The ProductVersionTest cases need no files: they parse texts into number lists and
 * compare those.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support.h"
#include "versions.h"

namespace {

// Libraries of tests/tools/versioned: file versions 1.2.0.0, 1.10.0.0 and 2.0.0.5;
// the product versions of the first two run the other way.
std::string VersionedLibrary(const std::string& version) {
  // For example "1.10" gives versioned-1.10.dll; the text must match the name of a built library
  // exactly.
  return std::string(TEST_BINARY_DIR) + "/../tools/versioned/versioned-" + version + ".dll";
}

// Copies a file into the scratch folder and gives it a last-write time, in whole
// days after 2020-01-01.
std::string Place(const ScratchFolder& scratch, const std::string& name, const std::string& source, int day) {
  std::string target = scratch / name;
  // No source means a small text file, which carries no version resource.
  if (source.empty()) {
    WriteFile(target, "[Test]\r\nWrite=1\r\n");
  } else if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // string; failures are noted and the function goes on.
    ADD_FAILURE() << "cannot copy " << source;
  }
  FILETIME time = DayTime(day);
  // Setting a file's times needs no more than the right to write attributes. This comes after the
  // content is in place, because writing that would change the date again.
  HANDLE file = CreateFileA(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file);
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  return target;
}

}  // namespace

TEST(VersionCompareTest, ReadFileVersionGivesTheFileVersionWords) {
  ScratchFolder scratch("versions-read");
  // Starting from 7 shows that a zero was really written by the call.
  DWORD high = 7, low = 7;
  EXPECT_TRUE(ReadFileVersion(VersionedLibrary("1.10").c_str(), &high, &low));
  // Each half holds two version parts of 16 bits: 1.10 is 1 << 16 | 10, or 0x0001000A.
  EXPECT_EQ(0x0001000Au, high);
  EXPECT_EQ(0u, low);
  EXPECT_TRUE(ReadFileVersion(VersionedLibrary("2.0.0.5").c_str(), &high, &low));
  EXPECT_EQ(0x00020000u, high);
  EXPECT_EQ(0x00000005u, low);

  std::string plain = Place(scratch, "plain.ini", "", 0);
  for (const std::string& path : {plain, scratch / "missing.dll"}) {
    // Set again for each path, so the zeros below prove that a failed read clears both outputs.
    high = low = 7;
    EXPECT_FALSE(ReadFileVersion(path.c_str(), &high, &low)) << path;
    EXPECT_EQ(0u, high);
    EXPECT_EQ(0u, low);
  }
}

TEST(VersionCompareTest, VersionsDecideWhenBothFilesCarryThem) {
  ScratchFolder scratch("versions-compare");
  // The older version gets the later date throughout: dates must not count.
  std::string v1_2 = Place(scratch, "a.dll", VersionedLibrary("1.2"), 30);
  std::string v1_10 = Place(scratch, "b.dll", VersionedLibrary("1.10"), 1);
  // The same library twice with dates 29 days apart; only a comparison that ignores dates calls
  // them equally old.
  std::string v2early = Place(scratch, "c.dll", VersionedLibrary("2.0.0.5"), 1);
  std::string v2late = Place(scratch, "d.dll", VersionedLibrary("2.0.0.5"), 30);
  std::string missing = scratch / "missing.dll";

  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {v1_2, v1_10, SecondNewer},  // 0x00010002 against 0x0001000A, not text order
      {v1_10, v1_2, FirstNewer},
      {v2early, v2late, SameAge},  // equal versions, different dates
      {v1_10, v2early, SecondNewer},
      {missing, v1_2, SecondNewer},
      {v1_2, missing, FirstNewer},
      {missing, scratch / "also-missing.dll", NeitherExists},
  };
  for (const Case& c : cases) {
    // The last argument allows falling back to write times; where both files have versions it must
    // not change the answer.
    EXPECT_EQ(c.expected, CompareFileVersions(c.a.c_str(), c.b.c_str(), true)) << c.a << " / " << c.b;
  }
}

TEST(VersionCompareTest, LastWriteTimesDecideWhenAFileHasNoVersion) {
  ScratchFolder scratch("versions-times");
  std::string older = Place(scratch, "older.ini", "", 1);
  std::string newer = Place(scratch, "newer.ini", "", 2);
  // Shares day 2 with newer.ini, so both get the same time and neither is newer.
  std::string twin = Place(scratch, "twin.ini", "", 2);
  // The highest version with the earliest date: if its version counted against a file without one,
  // it would win over newer.ini.
  std::string versionedOld = Place(scratch, "old.dll", VersionedLibrary("2.0.0.5"), 0);

  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {newer, older, FirstNewer},
      {older, newer, SecondNewer},
      {newer, twin, SameAge},
      {versionedOld, newer, SecondNewer},  // one version only: the dates decide
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CompareFileVersions(c.a.c_str(), c.b.c_str(), true)) << c.a << " / " << c.b;
  }
}

TEST(VersionCompareTest, UndecidedIsOutsideTheResultsCallersActOn) {
  ScratchFolder scratch("versions-undecided");
  std::string a = Place(scratch, "a.ini", "", 1);
  std::string b = Place(scratch, "b.ini", "", 2);
  // Neither file has a version and the write times are ruled out, so nothing is left to decide by.
  int withoutTimes = CompareFileVersions(a.c_str(), b.c_str(), false);
  // Pins only that the value lies outside 0 to 3, not which value it is.
  EXPECT_TRUE(withoutTimes < 0 || withoutTimes > 3) << withoutTimes;

  // A file that cannot be opened for reading has no time to compare.
  HANDLE locked = CreateFileA(b.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  FILETIME ignored;
  EXPECT_FALSE(GetLastWriteTime(b.c_str(), &ignored));
  EXPECT_FALSE(GetLastWriteTime((scratch / "missing.ini").c_str(), &ignored));
  // Times are allowed here, but the one of b.ini cannot be read, so the answer is again undecided.
  int whileLocked = CompareFileVersions(a.c_str(), b.c_str(), true);
  CloseHandle(locked);
  EXPECT_TRUE(whileLocked < 0 || whileLocked > 3) << whileLocked;
}

namespace {

TEST(ProductVersionTest, DottedVersionsCompareAsNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // of a against b
  };
  // Missing parts count as zero, so 1.2 equals 1.2.0 but is below 1.2.0.1. Leading zeros do not
  // matter, and 4294967295 is the largest part that fits 32 bits.
  const Case cases[] = {
      {"1.10.0", "1.9.0", 1},  {"1.9.0", "1.10.0", -1}, {"2.0", "1.99.99", 1}, {"1.2", "1.2.0", 0},
      {"1.2.0.1", "1.2", 1},   {"01.2", "1.2", 0},      {"3", "3.0.0.0", 0},   {"0.9.0", "1.0.0", -1},
      {"4294967295", "4294967294", 1},
  };
  for (const Case& c : cases) {
    std::vector<unsigned long> a;
    std::vector<unsigned long> b;
    ASSERT_TRUE(ParseDottedVersion(c.a, a)) << c.a;
    ASSERT_TRUE(ParseDottedVersion(c.b, b)) << c.b;
    // The result must be exactly 1, 0 or -1, not just have the right sign.
    EXPECT_EQ(CompareDottedVersions(a, b), c.order) << c.a << " against " << c.b;
  }
}

TEST(ProductVersionTest, OnlyDigitsJoinedBySingleDotsAreADottedVersion) {
  // The last two are made of digits only but overflow: 4294967296 is one more than a part can
  // hold.
  for (const char* text : {"", "v1.0", "1.0-beta", "1..2", ".1", "1.", " 1.0", "1.0 ", "1,0", "-1", "1.a",
                           "4294967296", "99999999999999999999"}) {
    // Starts filled, so the check for an empty list shows that a refused text also clears the
    // output.
    std::vector<unsigned long> parts = {7};
    EXPECT_FALSE(ParseDottedVersion(text, parts)) << '"' << text << '"';
    EXPECT_TRUE(parts.empty()) << text;
  }
  std::vector<unsigned long> parts;
  ASSERT_TRUE(ParseDottedVersion("1.10.0", parts));
  EXPECT_EQ(parts, (std::vector<unsigned long>{1, 10, 0}));
}

}  // namespace
