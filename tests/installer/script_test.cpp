/*
 * Feeds small scripts to the installer's script reader and checks the values, numbered lists and
 * key names it hands back. The reader finds its file through the shared Context.SetupScriptPath,
 * so a test first writes a scratch setup.inf and sets that path, and only then reads. Limits are
 * tested with buffers that are too small or have marked bytes behind their end. One test sets the
 * reader beside the system's own profile function and checks which answers it remembers while the
 * file is shut to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "context.h"
#include "paths.h"
#include "script.h"
#include "support.h"

namespace {

class ScriptTest : public ::testing::Test {
 protected:
  // The file keeps the same path each time, so a second call within a test changes the content
  // under a name the reader already knows.
  void UseScript(const std::string& text) {
    WriteFile(scratch / "setup.inf", text);
    CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch / "setup.inf").c_str());
  }

  // The size is what the reader is told it may fill, closing zero included. Each call also checks
  // that the returned length is that of the text without its zero.
  std::string Value(const char* section, const char* key, DWORD size = 5000) {
    std::vector<char> buffer(size);
    DWORD length = ReadScriptValue(section, key, buffer.data(), size);
    EXPECT_EQ(length, strlen(buffer.data()));
    return buffer.data();
  }

  ScratchFolder scratch{"script"};
};

TEST_F(ScriptTest, ReaderRules) {
  UseScript(
      "[PROGRAM]\r\n"
      "TITLE = Velox Client  \r\n"
      "main=\"Quoted Title\"\r\n"
      "inifile=\r\n"
      "half=\"only opening\r\n"
      "[other]\r\n"
      "title=wrong section\r\n");
  // Section and key match whatever their case, and the blanks around name and value are dropped. A
  // pair of quotes goes, while a lone opening quote stays as part of the value.
  EXPECT_EQ("Velox Client", Value("program", "title"));
  EXPECT_EQ("Quoted Title", Value("Program", "MAIN"));
  EXPECT_EQ("", Value("program", "inifile"));
  EXPECT_EQ("", Value("program", "absent"));
  EXPECT_EQ("\"only opening", Value("program", "half"));
  // Six bytes hold five characters and the zero, so "Velox Client" is cut to "Velox".
  EXPECT_EQ("Velox", Value("program", "title", 6));
}

TEST_F(ScriptTest, MissingScriptReadsEmpty) {
  CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch / "none.inf").c_str());
  EXPECT_EQ("", Value("program", "title"));
  char names[64];
  // With no names to give, the length is 0 and the buffer still gets its zero, so a caller may
  // walk it without looking at the length first.
  EXPECT_EQ(0u, ReadScriptKeyNames("directories", names, sizeof names));
  EXPECT_EQ('\0', names[0]);
}

TEST_F(ScriptTest, NumberedListStopsAtTheFirstGapOrEmptyValue) {
  UseScript("[DeleteFolders]\r\n1=old\r\n2=older\r\n4=oldest\r\n[register]\r\n1=a.dll\r\n2=\r\n3=c.dll\r\n");
  char value[kScratchSize];
  std::vector<std::string> entries;
  // Entry 3 is absent, so the walk ends there and 4=oldest is not reached. In [register] the empty
  // entry 2 gives length 0 and would end such a walk in the same way.
  for (int n = 1; ReadScriptListEntry("DeleteFolders", n, value, sizeof value) > 0; ++n) entries.push_back(value);
  EXPECT_EQ((std::vector<std::string>{"old", "older"}), entries);
  EXPECT_GT(ReadScriptListEntry("register", 1, value, sizeof value), 0u);
  EXPECT_EQ(0u, ReadScriptListEntry("register", 2, value, sizeof value));
}

TEST_F(ScriptTest, KeyNamesInFileOrderCutToTheBuffer) {
  UseScript("[directories]\r\nzeta=a\r\nAlpha=b\r\nmid=c\r\n");
  char names[5000];
  DWORD length = ReadScriptKeyNames("Directories", names, sizeof names);
  // The length counts the zero behind each name: 5 for zeta, 6 for Alpha and 4 for mid make 15.
  // The further zero that closes the list is not counted and stands at names[15].
  EXPECT_EQ(std::string("zeta\0Alpha\0mid\0", 15), std::string(names, length));
  EXPECT_EQ('\0', names[length]);

  // Room for "zeta" and "Alpha" with their zero bytes, not for "mid".
  char small[13];
  // The two names take 5 + 6 = 11 of the 13 bytes. The X filling makes the walk below depend on
  // the closing zeros the reader wrote itself.
  memset(small, 'X', sizeof small);
  ReadScriptKeyNames("directories", small, sizeof small);
  std::vector<std::string> taken;
  for (const char* p = small; *p != '\0'; p += strlen(p) + 1) taken.push_back(p);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ("zeta", taken[0]);
  // Only the whole name is barred: a reader that cuts the list in mid-name may leave a piece of
  // it.
  for (const std::string& name : taken) EXPECT_NE("mid", name);
}

// The copy reads the same lists for every file: a value is read from the file once,
// cut to each caller's buffer as the reader cuts it, and read again when the script
// changes.
TEST_F(ScriptTest, ValuesAreReadOnceUntilTheScriptChanges) {
  UseScript("[program]\r\ntitle=  Velox Client  \r\n[register]\r\n1=a.dll\r\n");
  EXPECT_EQ("Velox Client", Value("program", "title"));
  // Asking for an entry that does not exist matters here: its absence has to be remembered as
  // well, as the second question below shows.
  EXPECT_EQ("", Value("register", "2"));

  {
    // While the file cannot be opened, only what was read before can be answered.
    HANDLE held = CreateFileA(Context.SetupScriptPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Share mode 0 makes any other attempt to open the file fail until the handle is closed, so
    // right answers can only come from memory.
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ("Velox Client", Value("program", "title"));
    EXPECT_EQ("", Value("register", "2"));
    CloseHandle(held);
  }

  // "Velox Client" has 12 characters: size 1 has room for the zero alone, 12 loses the last
  // letter, 13 fits exactly and 14 leaves a byte over.
  for (DWORD size : {1u, 2u, 6u, 12u, 13u, 14u}) {
    // One byte more than the reader is told of, marked Z. Comparing size + 1 bytes covers the
    // text, the untouched rest and that byte behind the end.
    std::vector<char> direct(size + 1, 'Z'), kept(size + 1, 'Z');
    DWORD directLength = GetPrivateProfileStringA("program", "title", "", direct.data(), size,
                                                  Context.SetupScriptPath);
    EXPECT_EQ(directLength, ReadScriptValue("program", "title", kept.data(), size)) << size;
    EXPECT_EQ(std::string(direct.data(), size + 1), std::string(kept.data(), size + 1)) << size;
  }

  UseScript("[program]\r\ntitle=Another Title\r\n[register]\r\n1=a.dll\r\n2=b.dll\r\n");
  // The first value has changed and the second did not exist before, so neither a remembered text
  // nor a remembered absence may outlive the rewrite.
  EXPECT_EQ("Another Title", Value("program", "title"));
  EXPECT_EQ("b.dll", Value("register", "2"));
}

TEST_F(ScriptTest, HostileScriptsAreReadWithoutOverrun) {
  // A binary file, and a huge one whose value and key are far beyond any buffer.
  std::string binary(4096, '\0');
  // As 37 is odd, the low byte runs through all 256 values before it repeats, so brackets, equals
  // signs, line ends and zeros all occur.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37);
  UseScript(binary);
  EXPECT_LT(Value("program", "title", 100).size(), 100u);

  std::string huge = "[program]\r\ntitle=" + std::string(200000, 'T') + "\r\n" + std::string(70000, 'k') + "=v\r\n";
  UseScript(huge);
  // The reader is told 100 bytes of 116: it must write 99 letters and a zero, and leave the Z at
  // index 100 alone.
  std::vector<char> title(100 + 16, 'Z');
  ReadScriptValue("program", "title", title.data(), 100);
  EXPECT_EQ(99u, strlen(title.data()));
  EXPECT_EQ('Z', title[100]);
  char names[5000 + 16];
  memset(names, 'Z', sizeof names);
  ReadScriptKeyNames("program", names, 5000);
  EXPECT_EQ('Z', names[5000]);
}

}  // namespace
