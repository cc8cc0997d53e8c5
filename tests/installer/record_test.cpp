#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "browser_fixtures.h"
#include "dialog_view.h"
#include "context.h"
#include "message_boxes.h"
#include "paths.h"
#include "permissions.h"
#include "record.h"
#include "support.h"

namespace {

std::string ReadEntry(const std::string& file, const char* section, const char* key) {
  char value[MAX_PATH] = "";
  GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
  return value;
}

class InstallRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, scratch_.path().c_str());
    CopyText(Context.MainTitle, sizeof Context.MainTitle, "KVQ BRISK");
  }

  std::string Record() const { return scratch_ / "desetup.inf"; }
  std::string Entry(const char* section, const char* key) const { return ReadEntry(Record(), section, key); }

  ScratchFolder scratch_{"record"};
};

TEST_F(InstallRecordTest, CreateStartsAFreshRecordWithTheTitle) {
  WriteFile(Record(), "[Files]\r\n1=C:\\old\\file.txt\r\n");
  SetFileAttributesA(Record().c_str(), FILE_ATTRIBUTE_READONLY);
  CreateInstallRecord();
  EXPECT_EQ("[Program]\r\ntitle=KVQ BRISK\r\n", ReadFile(Record()));
}

TEST_F(InstallRecordTest, ASecondInstallLeavesOnlyItsOwnEntries) {
  CreateInstallRecord();
  RecordEntry("Directories", "C:\\first\\");
  RecordEntry("Files", "C:\\first\\a.txt");
  CopyText(Context.MainTitle, sizeof Context.MainTitle, "Second");
  CreateInstallRecord();
  RecordEntry("Files", "C:\\second\\b.txt");
  EXPECT_EQ("[Program]\r\ntitle=Second\r\n[Files]\r\n1=C:\\second\\b.txt\r\n", ReadFile(Record()));
}

TEST_F(InstallRecordTest, EntriesTakeTheFirstFreeNumberAndAreNotRepeated) {
  CreateInstallRecord();
  const struct {
    const char* value;
    int number;
  } cases[] = {
      {"C:\\T\\a.txt", 1},
      {"C:\\T\\b.txt", 2},
      {"c:\\t\\A.TXT", 1},        // case does not make a new entry
      {" \t C:\\T\\b.txt  ", 2},  // nor blanks around it
      {"C:\\T\\c.txt  ", 3},      // no gap after the repeated ones
      {"   ", 0},                 // nothing to write
  };
  for (const auto& c : cases) EXPECT_EQ(c.number, RecordEntry("Files", c.value)) << c.value;
  EXPECT_EQ("C:\\T\\a.txt", Entry("Files", "1"));
  EXPECT_EQ("C:\\T\\b.txt", Entry("Files", "2"));
  EXPECT_EQ("C:\\T\\c.txt", Entry("Files", "3"));
  EXPECT_EQ("", Entry("Files", "4"));
  // Sections number their entries each on their own.
  EXPECT_EQ(1, RecordEntry("RegisteredDLLs", "C:\\T\\a.txt"));
}

TEST_F(InstallRecordTest, AnEntryWrittenByHandCountsAsPresent) {
  WriteFile(Record(), "[Files]\r\n1=  C:\\T\\a.txt\r\n2=C:\\T\\b.txt\r\n");
  EXPECT_EQ(1, RecordEntry("Files", "C:\\T\\A.txt"));
  EXPECT_EQ(3, RecordEntry("Files", "C:\\T\\new.txt"));
}

TEST_F(InstallRecordTest, NoLimitOnTheNumberOfEntries) {
  CreateInstallRecord();
  for (int n = 1; n <= 130; ++n) {
    ASSERT_EQ(n, RecordEntry("Files", ("C:\\T\\file" + std::to_string(n)).c_str()));
  }
  EXPECT_EQ(130, RecordEntry("Files", "C:\\T\\file130"));
  EXPECT_EQ("C:\\T\\file129", Entry("Files", "129"));
  EXPECT_EQ("", Entry("Files", "131"));
}

// Entries added to the section the file ends with are appended to the file, the
// others go through the profile writer: the file must read as if the writer had
// made every entry, also when a profile reader looked at the file in between.
TEST_F(InstallRecordTest, AppendedEntriesAndProfileWritesMakeTheSameFile) {
  CreateInstallRecord();
  std::string files, dlls;
  for (int n = 1; n <= 40; ++n) {
    std::string value = "C:\\T\\file" + std::to_string(n);
    ASSERT_EQ(n, RecordEntry("Files", value.c_str()));
    files += std::to_string(n) + "=" + value + "\r\n";
    // The reader keeps what it read while the file's time stays the same.
    ASSERT_EQ(value, Entry("Files", std::to_string(n).c_str()));
    if (n % 10 == 0) {
      std::string dll = "C:\\T\\lib" + std::to_string(n) + ".dll";
      ASSERT_EQ(n / 10, RecordEntry("RegisteredDLLs", dll.c_str()));
      dlls += std::to_string(n / 10) + "=" + dll + "\r\n";
    }
  }
  EXPECT_EQ(1, RecordEntry("Directories", "C:\\T\\"));
  EXPECT_EQ(2, RecordEntry("RegisteredDLLs", "c:\\t\\LIB20.DLL  "));
  EXPECT_EQ("[Program]\r\ntitle=KVQ BRISK\r\n[Files]\r\n" + files + "[RegisteredDLLs]\r\n" + dlls +
                "[Directories]\r\n1=C:\\T\\\r\n",
            ReadFile(Record()));
}

// A record whose last line has no line end, as a hand-made one may have.
TEST_F(InstallRecordTest, AnEntryAfterAnUnendedLastLineStartsALineOfItsOwn) {
  CreateInstallRecord();
  RecordEntry("Files", "C:\\T\\a.txt");
  WriteFile(Record(), "[Program]\r\ntitle=KVQ BRISK\r\n[Files]\r\n1=C:\\T\\a.txt");
  EXPECT_EQ(2, RecordEntry("Files", "C:\\T\\b.txt"));
  EXPECT_EQ(3, RecordEntry("Files", "C:\\T\\c.txt"));
  EXPECT_EQ("C:\\T\\a.txt", Entry("Files", "1"));
  EXPECT_EQ("C:\\T\\b.txt", Entry("Files", "2"));
  EXPECT_EQ("C:\\T\\c.txt", Entry("Files", "3"));
}

// A number whose line is there with an empty value is free; the new value must take
// that line, since readers take the first line of a key.
TEST_F(InstallRecordTest, AFreeNumberWithAnEmptyLineIsFilledInPlace) {
  CreateInstallRecord();
  RecordEntry("Files", "C:\\T\\a.txt");
  WriteFile(Record(), "[Program]\r\ntitle=KVQ BRISK\r\n[Files]\r\n1=C:\\T\\a.txt\r\n3=\r\n");
  EXPECT_EQ(2, RecordEntry("Files", "C:\\T\\b.txt"));
  EXPECT_EQ(3, RecordEntry("Files", "C:\\T\\c.txt"));
  EXPECT_EQ("C:\\T\\b.txt", Entry("Files", "2"));
  EXPECT_EQ("C:\\T\\c.txt", Entry("Files", "3"));
}

TEST_F(InstallRecordTest, AFailedWriteTakesNoNumber) {
  CreateInstallRecord();
  EXPECT_EQ(1, RecordEntry("Files", "C:\\T\\a.txt"));
  // Held open by another program for one call (a read-only attribute does not stop
  // a write here, where the tests run as root): the write fails, and the value is
  // not counted as written.
  HANDLE held = CreateFileA(Record().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(0, RecordEntry("Files", "C:\\T\\b.txt"));
  CloseHandle(held);
  // The next call for it writes it under the number it would have had.
  EXPECT_EQ(2, RecordEntry("Files", "C:\\T\\b.txt"));
  EXPECT_EQ("[Program]\r\ntitle=KVQ BRISK\r\n[Files]\r\n1=C:\\T\\a.txt\r\n2=C:\\T\\b.txt\r\n", ReadFile(Record()));
  EXPECT_EQ(3, RecordEntry("Files", "C:\\T\\c.txt"));
  EXPECT_EQ("C:\\T\\c.txt", Entry("Files", "3"));
}

TEST_F(InstallRecordTest, ARecordPathThatDoesNotFitTouchesNoOtherFile) {
  // Target folders (with their backslash) of 248 characters leave room for the whole
  // name; longer ones would cut it to the name of a file already there.
  for (size_t length : {248u, 249u, 254u}) {
    SCOPED_TRACE(length);
    std::string folder = scratch_.path() + std::string(length - 1 - scratch_.path().size(), 'f') + "\\";
    ASSERT_EQ(length, folder.size());
    MakeFolders(folder);
    std::string cut = folder + std::string("desetup.inf").substr(0, MAX_PATH - 1 - length);
    WriteFile(cut, "[Keep]\r\nthis=1\r\n");
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, folder.c_str());
    LogCapture log(scratch_);
    CreateInstallRecord();
    int number = RecordEntry("Files", "C:\\T\\a.txt");
    if (length == 248) {
      EXPECT_EQ(1, number);
      EXPECT_EQ("[Program]\r\ntitle=KVQ BRISK\r\n[Files]\r\n1=C:\\T\\a.txt\r\n", ReadFile(folder + "desetup.inf"));
      EXPECT_TRUE(log.Lines().empty());
      continue;
    }
    EXPECT_EQ(0, number);
    EXPECT_EQ("[Keep]\r\nthis=1\r\n", ReadFile(cut));
    const std::vector<std::string> expected = {
        "No installation record: desetup.inf in " + folder + " makes too long a path",
        "Not recorded: [Files] C:\\T\\a.txt (the record's path is too long)"};
    EXPECT_EQ(expected, log.Lines());
  }
}

class SharedSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AnswerSettingsOwner(FileOwner::Administrators);
    ForgetClaimedSettingsFile();
    WriteFile(scratch_ / "setup.inf",
              "[FilesToRecord]\r\n1=lnvelox.exe\r\n2=CLIENT.JAR\r\n3=jvm\r\n4=\r\n5=jvm.dll\r\n");
    CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch_ / "setup.inf").c_str());
    CopyText(Context.SharedSettingsFile, sizeof Context.SharedSettingsFile, (scratch_ / "npvelox.ini").c_str());
    CopyText(Context.Title, sizeof Context.Title, "KVQ Setup");
  }

  std::string Setting(const char* key) const { return ReadEntry(scratch_ / "npvelox.ini", "Setup", key); }

  ScratchFolder scratch_{"settings"};
};

TEST_F(SharedSettingsTest, NotesTheInstalledPathsOfListedNames) {
  RecordFileLocation(nullptr, "C:\\KVQ\\BRISK\\lnvelox.exe");
  RecordFileLocation(nullptr, "C:\\KVQ\\BRISK\\lib\\client.jar");
  RecordFileLocation(nullptr, "C:\\KVQ\\BRISK\\jre\\bin\\jvm.dll");  // listed after an empty entry
  RecordFileLocation(nullptr, "C:\\KVQ\\BRISK\\readme.txt");
  RecordFileLocation(nullptr, "C:\\KVQ\\BRISK\\jvm.dll.bak");
  EXPECT_EQ("C:\\KVQ\\BRISK\\lnvelox.exe", Setting("lnvelox.exe"));
  EXPECT_EQ("C:\\KVQ\\BRISK\\lib\\client.jar", Setting("client.jar"));
  EXPECT_EQ("", Setting("jvm.dll"));
  EXPECT_EQ("", Setting("readme.txt"));
  EXPECT_EQ("", Setting("jvm.dll.bak"));
  EXPECT_EQ("", Setting("jvm"));
}

TEST_F(SharedSettingsTest, ALaterInstallOverwritesThePathAndKeepsTheRest) {
  WriteFile(scratch_ / "npvelox.ini", "[Setup]\r\nlnvelox.exe=C:\\old\\lnvelox.exe\r\nother=kept\r\n");
  RecordFileLocation(nullptr, "D:\\new\\LNVELOX.EXE");
  EXPECT_EQ("D:\\new\\LNVELOX.EXE", Setting("lnvelox.exe"));
  EXPECT_EQ("kept", Setting("other"));
}

// The plug-in and the launcher take only X:\... paths; a relative one would be
// taken from the browser's current folder.
TEST_F(SharedSettingsTest, OnlyFullLocalPathsAreNoted) {
  LogCapture log(scratch_, "[FilesToRecord]\r\n1=lnvelox.exe\r\n");
  SetCurrentDirectoryA(scratch_.path().c_str());
  const struct {
    const char* installed;
    std::string noted;  // empty: not noted
  } cases[] = {{"KVQ\\lnvelox.exe", scratch_ / "KVQ\\lnvelox.exe"},
               {"C:\\KVQ\\..\\KVQ2\\.\\lnvelox.exe", "C:\\KVQ2\\lnvelox.exe"},
               {"\\\\server\\share\\lnvelox.exe", ""}};
  for (const auto& c : cases) {
    DeleteFileA((scratch_ / "npvelox.ini").c_str());
    Context.InstallOutcome = Clean;
    RecordFileLocation(nullptr, c.installed);
    EXPECT_EQ(c.noted, Setting("lnvelox.exe")) << c.installed;
    EXPECT_EQ(c.noted.empty() ? Problems : Clean, Context.InstallOutcome) << c.installed;
  }
  EXPECT_EQ("[Setup] lnvelox.exe not noted: \\\\server\\share\\lnvelox.exe is not a full local path",
            log.Lines().back());
}

// Any user may make the file before the first install; what they put in must never
// reach a browser.
TEST_F(SharedSettingsTest, AFileAnotherUserMadeIsReplacedBeforeTheFirstEntry) {
  WriteFile(scratch_ / "npvelox.ini", "[Setup]\r\nlnvelox.exe=C:\\evil\\run.exe\r\nclient.jar=C:\\evil\\x.jar\r\n");
  AnswerSettingsOwner(FileOwner::Other);
  RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe");
  EXPECT_EQ("C:\\KVQ\\lnvelox.exe", Setting("lnvelox.exe"));
  EXPECT_EQ("", Setting("client.jar"));
  // The file made anew stays for the next entry.
  RecordFileLocation(nullptr, "C:\\KVQ\\client.jar");
  EXPECT_EQ("C:\\KVQ\\lnvelox.exe", Setting("lnvelox.exe"));
  EXPECT_EQ("C:\\KVQ\\client.jar", Setting("client.jar"));
}

TEST_F(SharedSettingsTest, AHardLinkIsNeverWrittenThrough) {
  MakeFolders(scratch_ / "elsewhere");
  const std::string victim = scratch_ / "elsewhere\\system.ini";
  WriteFile(victim, "[Boot]\r\nshell=explorer.exe\r\n");
  ASSERT_TRUE(CreateHardLinkA((scratch_ / "npvelox.ini").c_str(), victim.c_str(), nullptr));
  MessageBoxAnswerer answerer;
  RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe");
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_EQ("[Boot]\r\nshell=explorer.exe\r\n", ReadFile(victim));
  EXPECT_EQ("C:\\KVQ\\lnvelox.exe", Setting("lnvelox.exe"));
}

TEST_F(SharedSettingsTest, AFailedWriteIsShownOncePerListing) {
  WriteFile(scratch_ / "setup.inf", "[FilesToRecord]\r\n1=lnvelox.exe\r\n2=LNVELOX.EXE\r\n");
  // Without an inifile key the settings path is the folder itself: no write can succeed.
  CopyText(Context.SharedSettingsFile, sizeof Context.SharedSettingsFile, scratch_.path().c_str());
  MessageBoxAnswerer answerer;
  RecordFileLocation(nullptr, "C:\\KVQ\\lnvelox.exe");
  RecordFileLocation(nullptr, "C:\\KVQ\\unlisted.exe");
  std::vector<SeenBox> boxes = answerer.Seen();
  ASSERT_EQ(2u, boxes.size());
  for (const ui::MessageBoxInfo& box : boxes) {
    EXPECT_EQ("Unable to write to " + scratch_.path(), box.text);
    EXPECT_EQ("KVQ Setup", box.caption);
  }
}

}  // namespace
