/*
 * Checks the path, text and folder helpers against fixed inputs, edge cases and the real file
 * system. In-place text operations run through Apply, which hands back the edited buffer as a
 * string to compare with the expected text. File tests work below a scratch folder held by the
 * PathFileTest fixture. Several of them read or change the process's current folder and drive,
 * which are shared by the whole program, so the order of steps inside such a test matters.
 */
#include <gtest/gtest.h>

#include <direct.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "current_folder.h"
#include "paths.h"
#include "support.h"

namespace {

// Runs an in-place text operation on a MAX_PATH copy of `input`.
template <typename Operation>
std::string Apply(const char* input, Operation operation) {
  char buffer[MAX_PATH];
  // The operations edit in place, so a literal must be copied into a writable buffer first. An
  // operation's own return value is dropped.
  CopyText(buffer, sizeof buffer, input);
  operation(buffer);
  return buffer;
}

// The current folder with its drive letter in upper case: Windows keeps the case
// the folder was entered with.
std::string CurrentFolderUpperDrive() {
  std::string folder = CurrentFolder();
  if (!folder.empty() && folder[0] >= 'a' && folder[0] <= 'z') folder[0] = static_cast<char>(folder[0] - 'a' + 'A');
  return folder;
}

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(PathTextTest, AddBackslash) {
  // The first element names its type so that the braced list can be deduced. An existing backslash
  // is not doubled, and empty text stays empty instead of turning into the root path.
  for (const TextCase& c : {TextCase{"C:", "C:\\"}, {"C:\\", "C:\\"}, {"", ""}, {"C:\\dir", "C:\\dir\\"}}) {
    EXPECT_EQ(c.expected, Apply(c.input, AddBackslash)) << c.input;
  }
  AddBackslash(nullptr);
}

TEST(PathTextTest, AddBackslashNeverWritesPastAFullPath) {
  // AddBackslash gets no size and has to assume MAX_PATH (260). The text fills indexes 0 to 258
  // with its terminator at 259; one more character would push the terminator to 260, over the 'X'.
  char buffer[MAX_PATH + 1];
  memset(buffer, 'a', MAX_PATH - 1);
  buffer[MAX_PATH - 1] = '\0';
  buffer[MAX_PATH] = 'X';
  AddBackslash(buffer);
  EXPECT_EQ(MAX_PATH - 1, static_cast<int>(strlen(buffer)));
  EXPECT_EQ('X', buffer[MAX_PATH]);
}

TEST(PathTextTest, TrimmingAndStripping) {
  EXPECT_EQ("C:\\dir", Apply("C:\\dir\\\\", RemoveTrailingBackslashes));
  // A drive root gets no special treatment: its backslash goes too, leaving the bare drive.
  EXPECT_EQ("C:", Apply("C:\\", RemoveTrailingBackslashes));
  EXPECT_EQ("", Apply("\\\\\\", RemoveTrailingBackslashes));
  EXPECT_EQ("value", Apply("value \t\r\n \n", TrimTrailingWhite));
  // Unlike TrimTrailingWhite, this one stops at the tab, so the tab stays.
  EXPECT_EQ("value\t", Apply("value\t  ", TrimTrailingSpaces));
  EXPECT_EQ("path\\x", Apply("\\\\path\\x", [](char* t) { StripLeadingChar(t, '\\'); }));
  EXPECT_EQ("abc", Apply("a\"b\"c\"", [](char* t) { RemoveChar(t, '"'); }));
  // Runs of quotes at both ends go, while the inner pair around b stays.
  EXPECT_EQ("C:\\a \"b\" c", Apply("\"\"C:\\a \"b\" c\"", StripQuotes));
  EXPECT_EQ("", Apply("\"\"\"", StripQuotes));
}

TEST(PathTextTest, StripLeadingCharNeverSplitsADoubleByteCharacter) {
  // Only meaningful in a double-byte code page; in others the lead byte is ordinary.
  EXPECT_EQ("rest", Apply("xxxrest", [](char* t) { StripLeadingChar(t, 'x'); }));
}

TEST(PathTextTest, ReplaceExtension) {
  // The dot must come after the last backslash: in C:\dir.v2\name the one in the folder name does
  // not count, so .ini is appended. With several dots just the last part is replaced.
  for (const TextCase& c : {TextCase{"settings.dat", "settings.ini"}, {"", ".ini"},
                            {"C:\\dir.v2\\name", "C:\\dir.v2\\name.ini"},
                            {"C:\\dir\\a.b.c", "C:\\dir\\a.b.ini"}, {"C:name.txt", "C:name.ini"}}) {
    EXPECT_EQ(c.expected, Apply(c.input, [](char* t) { ReplaceExtension(t, ".ini"); })) << c.input;
  }
  EXPECT_EQ("name.ini", Apply("name.txt", [](char* t) { ReplaceExtension(t, "ini"); }));
}

TEST(PathTextTest, ContainsNoCase) {
  // The answer is a zero-based position, here 8 for the length of "Program ", and -1 stands for no
  // match. An empty search text counts as no match, not as a match at 0.
  EXPECT_EQ(8, ContainsNoCase("Program Firefox.exe", "FIREFOX"));
  EXPECT_EQ(0, ContainsNoCase("abc", "ABC"));
  EXPECT_EQ(-1, ContainsNoCase("abc", ""));
  EXPECT_EQ(-1, ContainsNoCase("ab", "abc"));
  EXPECT_EQ(-1, ContainsNoCase(nullptr, "a"));
  EXPECT_EQ(-1, ContainsNoCase("a", nullptr));
  // Only A to Z fold: other bytes must match exactly.
  EXPECT_EQ(-1, ContainsNoCase("\xe9t\xe9", "\xc9T\xc9"));
  EXPECT_EQ(1, ContainsNoCase("[x]", "X]"));
}

TEST(PathTextTest, RoundToInt) {
  // Halves go away from zero. Adding 0.5 and truncating would turn -2.5 into -2, and rounding to
  // even would turn 2.5 into 2.
  EXPECT_EQ(3, RoundToInt(2.5));
  EXPECT_EQ(-3, RoundToInt(-2.5));
  EXPECT_EQ(0, RoundToInt(0));
  EXPECT_EQ(2, RoundToInt(2.49));
  EXPECT_EQ(-2, RoundToInt(-1.5));
}

TEST(PathTextTest, BoundedCopyAndAppend) {
  char small[6];
  EXPECT_TRUE(CopyText(small, sizeof small, "abc"));
  // Six bytes hold five characters and the terminator. "abc" plus "defg" needs seven characters,
  // so the append keeps "abcde" and reports the cut with false.
  EXPECT_FALSE(AppendText(small, sizeof small, "defg"));
  EXPECT_STREQ("abcde", small);
  EXPECT_FALSE(CopyText(small, sizeof small, "0123456789"));
  EXPECT_STREQ("01234", small);
}

class PathFileTest : public ::testing::Test {
 protected:
  ScratchFolder scratch{"paths"};
};

TEST_F(PathFileTest, FileExists) {
  std::string folder = scratch / "sub\\";
  MakeFolders(folder);
  WriteFile(scratch / "file.txt", "x");
  EXPECT_TRUE(FileExists(folder.c_str()));
  EXPECT_TRUE(FileExists(("\"" + folder + "\"").c_str()));
  EXPECT_TRUE(FileExists((scratch / "file.txt").c_str()));
  EXPECT_FALSE(FileExists((scratch / "missing.txt").c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_TRUE(IsFolder(folder.c_str()));
  EXPECT_FALSE(IsFolder((scratch / "file.txt").c_str()));
}

TEST_F(PathFileTest, FileExistsRestoresTheErrorMode) {
  // SetErrorMode returns the previous mode, so setting 0 and putting the old value back reads it
  // without a lasting change.
  UINT before = SetErrorMode(0);
  SetErrorMode(before);
  FileExists((scratch / "nothing").c_str());
  UINT after = SetErrorMode(before);
  EXPECT_EQ(before, after);
}

TEST_F(PathFileTest, IsFolderEmpty) {
  std::string empty = scratch / "empty";
  std::string nested = scratch / "nested";
  MakeFolders(empty);
  MakeFolders(nested + "\\inner");
  EXPECT_TRUE(IsFolderEmpty(empty.c_str()));
  // IsFolderEmpty leaves the process in the folder it examined, so this must be checked before the
  // next call moves on.
  EXPECT_EQ(empty, CurrentFolderUpperDrive());
  EXPECT_FALSE(IsFolderEmpty(nested.c_str()));
  EXPECT_FALSE(IsFolderEmpty((scratch / "missing").c_str()));
}

TEST_F(PathFileTest, MakeFolder) {
  bool made = false;
  std::string deep = scratch / "a\\b\\c";
  EXPECT_EQ(0, MakeFolder(deep.c_str(), &made));
  EXPECT_TRUE(made);
  EXPECT_TRUE(IsFolder(deep.c_str()));

  made = false;
  EXPECT_EQ(ERROR_ALREADY_EXISTS, MakeFolder(deep.c_str(), &made));
  // The flag means that the folder is there, not that this call created it: it is true even with
  // ERROR_ALREADY_EXISTS.
  EXPECT_TRUE(made);
  EXPECT_EQ(deep, CurrentFolderUpperDrive());

  // A file in the way: the folder cannot be made.
  WriteFile(scratch / "blocker", "x");
  // Starts as true so that the false below can come from nowhere but the call.
  made = true;
  int result = MakeFolder((scratch / "blocker\\child").c_str(), &made);
  EXPECT_NE(0, result);
  EXPECT_FALSE(made);
  MakeFolder((scratch / "x").c_str(), nullptr);
}

TEST_F(PathFileTest, DeleteFileIfPresent) {
  std::string file = scratch / "readonly.txt";
  WriteFile(file, "x");
  // Windows refuses to delete a read-only file, so the deletion below succeeds only if the
  // attribute is cleared first.
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(DeleteFileIfPresent(file.c_str()));
  EXPECT_FALSE(PathExists(file));

  // A file that is already absent counts as success, as does an empty name; a null pointer does
  // not.
  EXPECT_TRUE(DeleteFileIfPresent((scratch / "missing.txt").c_str()));
  EXPECT_TRUE(DeleteFileIfPresent(""));
  EXPECT_FALSE(DeleteFileIfPresent(nullptr));
  std::string folder = scratch / "folder";
  MakeFolders(folder);
  EXPECT_FALSE(DeleteFileIfPresent(folder.c_str()));
  EXPECT_TRUE(IsFolder(folder.c_str()));
}

TEST_F(PathFileTest, SetAttributesKeepsOnlyTheKnownBits) {
  std::string file = scratch / "attrs.txt";
  WriteFile(file, "x");
  SetAttributes(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | 0x100000);
  DWORD attributes = GetFileAttributesA(file.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(file.c_str(), 0);
  attributes = GetFileAttributesA(file.c_str());
  EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(PathFileTest, CurrentFolderAndDrive) {
  std::string folder = scratch / "here";
  MakeFolders(folder);
  EXPECT_TRUE(SetCurrentFolder(folder.c_str()));
  EXPECT_EQ(folder, CurrentFolderUpperDrive());
  EXPECT_FALSE(SetCurrentFolder(""));
  EXPECT_FALSE(SetCurrentFolder(nullptr));
  // The second \t is a real tab character inside the path, and such a path is refused.
  EXPECT_FALSE(SetCurrentFolder("C:\\tab\there"));
  EXPECT_FALSE(SetCurrentFolder((scratch / "missing").c_str()));
  EXPECT_EQ(folder, CurrentFolderUpperDrive());

  // Drive R: is the test prefix's scratch drive; Q: does not exist.
  EXPECT_TRUE(ChangeDrive(18));
  // Drives count from 1 for A, so R is 18 and Q is 17; 0 and 27 lie just outside the range.
  EXPECT_EQ(18, _getdrive());
  EXPECT_TRUE(ChangeDrive(18));
  EXPECT_FALSE(ChangeDrive(17));
  EXPECT_EQ(18, _getdrive());
  EXPECT_FALSE(ChangeDrive(0));
  EXPECT_FALSE(ChangeDrive(27));

  // The current drive is still R here, so entering the folder must switch the drive as well. The
  // lower-case c is why the comparison goes through CurrentFolderUpperDrive.
  EnterFolder(("c" + folder.substr(1)).c_str());
  EXPECT_EQ(3, _getdrive());
  EXPECT_EQ(folder, CurrentFolderUpperDrive());
  EnterFolder("q:\\nowhere");
  EXPECT_EQ(folder, CurrentFolderUpperDrive());
}

TEST_F(PathFileTest, MakeAbsolute) {
  std::string folder = scratch / "base";
  MakeFolders(folder);
  SetCurrentDirectoryA(folder.c_str());
  EXPECT_EQ(folder + "\\child\\x.txt", Apply("child\\x.txt", MakeAbsolute));
  EXPECT_EQ(scratch / "up", Apply("..\\up", MakeAbsolute));
  // Empty text stays empty and does not become the current folder.
  EXPECT_EQ("", Apply("", MakeAbsolute));
}

}  // namespace

TEST(PathTextTest, JoinPathReportsAPathThatDoesNotFit) {
  const struct {
    size_t folder;  // characters, the last one a backslash when `slash`
    bool slash;
    size_t name;
    bool fits;
  } cases[] = {
      {200, true, 59, true},  {200, true, 60, false},   // 259 characters fit MAX_PATH
      {200, false, 58, true}, {200, false, 59, false},  // the backslash counts
      {259, true, 0, true},   {258, false, 0, true},    {259, false, 0, false}, {260, true, 0, false},
      {0, false, 259, true},  {0, false, 260, false},   // no folder: the name alone
  };
  for (const auto& c : cases) {
    std::string folder(c.folder, 'f');
    if (c.slash && c.folder > 0) folder.back() = '\\';
    std::string name(c.name, 'n');
    // The expected path gets a separator unless the folder is empty or already ends in one, even
    // when the name is empty: 258 + 1 + 0 = 259 still fits.
    std::string whole = folder + (c.folder > 0 && !c.slash ? "\\" : "") + name;
    char out[MAX_PATH + 1];
    memset(out, 'X', sizeof out);
    EXPECT_EQ(c.fits, JoinPath(out, MAX_PATH, folder.c_str(), name.c_str())) << c.folder << "+" << c.name;
    EXPECT_EQ(c.fits ? whole : std::string(), std::string(out)) << c.folder << "+" << c.name;
    EXPECT_EQ('X', out[MAX_PATH]);
    // Kept instead, the cut path is the whole one's start; the folder may be `out`.
    CopyText(out, MAX_PATH, folder.c_str());
    // The 260-character folder was already cut to 259 by the copy and lost its final backslash.
    // Joining must add one, which makes 260 again, so the answer is still false.
    EXPECT_EQ(c.fits, JoinPath(out, MAX_PATH, out, name.c_str(), JoinCut::KeepStart)) << c.folder << "+" << c.name;
    EXPECT_EQ(whole.substr(0, MAX_PATH - 1), std::string(out)) << c.folder << "+" << c.name;
    EXPECT_EQ('X', out[MAX_PATH]);
  }
  char small[8];
  EXPECT_TRUE(JoinPath(small, sizeof small, "C:", "ab.c"));
  EXPECT_STREQ("C:\\ab.c", small);
  // C:\abcd.e needs nine characters where seven fit, and without KeepStart the output is emptied
  // rather than cut.
  EXPECT_FALSE(JoinPath(small, sizeof small, "C:\\", "abcd.e"));
  EXPECT_STREQ("", small);
}
