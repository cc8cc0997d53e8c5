/*
 * Runs the registration of listed libraries on small test DLLs copied into a scratch folder, and
 * checks the return value, the message boxes, the install log and the install record against each
 * other. The fixture fills the global Context, starts the log and creates the record before each
 * test body, because RegisterIfListed is handed only a window and a path. The test libraries write
 * a ".calls" file beside themselves, which shows whether their code really ran. Path quoting and
 * failed loads are checked at the end without the fixture.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "context.h"
#include "dialog_view.h"
#include "log.h"
#include "message_boxes.h"
#include "paths.h"
#include "record.h"
#include "registration.h"
#include "support.h"

namespace {

const std::string kLibraries = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/";

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texts come from the real installer's string table.
    resources_ = LoadLibraryExA(SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, resources_);
    Context.Instance = resources_;
    CopyText(Context.Title, sizeof Context.Title, "KVQ Setup");
    // The first entry is in capitals while the tests install regok.dll, so the list has to match
    // without regard to case. The debuglog path must lead to the install.log in the scratch
    // folder, because Log() reads it there.
    WriteFile(scratch_ / "setup.inf",
              "[program]\r\ndebuglog=..\\velox-tests\\registration\\install.log\r\n"
              "[register]\r\n1=REGOK.DLL\r\n2=regfalse.dll\r\n3=regnone.dll\r\n4=notalib.dll\r\n"
              "5=missing.dll\r\n6=regdep.dll\r\n");
    CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch_ / "setup.inf").c_str());
    StartInstallLog(Context.SetupScriptPath);
    // The folder and Context.TargetFolder come before CreateInstallRecord, since Registered()
    // looks for the record inside that folder.
    MakeFolders(scratch_ / "target");
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, (scratch_ / "target\\").c_str());
    CreateInstallRecord();
  }

  void TearDown() override { FreeLibrary(resources_); }

  // A test library copied into the target folder under `name`.
  std::string Install(const char* library, const std::string& name, const std::string& folder = "target\\") {
    // `folder` is joined to `name` as it stands, so it must end in a backslash.
    std::string target = scratch_ / (folder + name);
    MakeFolders(scratch_ / folder);
    EXPECT_TRUE(CopyFileA((kLibraries + library).c_str(), target.c_str(), FALSE)) << library;
    return target;
  }

  // A missing key or file gives an empty string, which the tests read as "not recorded".
  std::string Registered(const char* key) {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("RegisteredDLLs", key, "", value, sizeof value,
                             (scratch_ / "target\\desetup.inf").c_str());
    return value;
  }

  std::vector<std::string> Log() { return InstallLogMessages(ReadFile(scratch_ / "install.log")); }
  // Counts line ends, one for each call noted: "DllRegisterServer\n" twice gives 2, and empty text
  // gives 0.
  static int Calls(const std::string& library) {
    std::string calls = ReadFile(library + ".calls");
    int count = 0;
    for (size_t at = calls.find('\n'); at != std::string::npos; at = calls.find('\n', at + 1)) ++count;
    return count;
  }

  ScratchFolder scratch_{"registration"};
  HMODULE resources_ = nullptr;
};

TEST_F(RegistrationTest, ListedLibrariesAndTheirFailures) {
  std::string notALibrary = scratch_ / "target\\notalib.dll";
  WriteFile(notALibrary, "this is not a library");
  using Lines = std::vector<std::string>;
  // One case for each stage at which registration can end: the load, the lookup of the function,
  // and the call itself. The boxes name the bare file, the log its full path.
  const struct {
    std::string path;
    bool result;
    const char* message;  // nullptr: no message box
    Lines log;            // after "Need to Register DLL-- <path>"
  } cases[] = {
      {Install("regok.dll", "regok.dll"), true, nullptr,
       {"Load Library OK", "Load Library GetProcAddress OK", "Load Library GetProcAddress func() OK"}},
      {Install("regfalse.dll", "regfalse.dll"), false, "Error registering DLL:\nregfalse.dll",
       {"Load Library OK", "Load Library GetProcAddress OK", "Load Library GetProcAddress func() FAIL!"}},
      {Install("regnone.dll", "regnone.dll"), false, "Error accessing DLL:\nregnone.dll",
       {"Load Library OK", "Load Library GetProcAddress FAIL!"}},
      {notALibrary, false, "Error loading DLL:\nnotalib.dll", {"Load Library FAIL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starting the log anew keeps the lines of earlier cases out of the exact comparison below.
    StartInstallLog(Context.SetupScriptPath);
    // Must exist before the call, or a message box would wait for a user.
    MessageBoxAnswerer answerer;
    EXPECT_EQ(c.result, RegisterIfListed(nullptr, c.path.c_str()));
    std::vector<SeenBox> boxes = answerer.Seen();
    if (c.message == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      // Fatal, because boxes[0] is read next.
      ASSERT_EQ(1u, boxes.size());
      EXPECT_EQ(c.message, boxes[0].text);
      EXPECT_EQ("KVQ Setup", boxes[0].caption);
    }
    Lines expected = {"Need to Register DLL-- " + c.path};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(expected, Log());
  }
  EXPECT_EQ(1, Calls(cases[0].path));
  EXPECT_EQ(1, Calls(cases[1].path));  // called, and its S_FALSE counts as failure
  // Only a success takes a number: regfalse.dll ran second and failed, so "2" stays empty.
  EXPECT_EQ(cases[0].path, Registered("1"));
  EXPECT_EQ("", Registered("2"));
}

TEST_F(RegistrationTest, UnlistedFilesAreLeftAlone) {
  std::string unlisted = Install("regok.dll", "unlisted.dll");
  // A file that is not listed counts as success, with nothing loaded, logged or recorded.
  EXPECT_TRUE(RegisterIfListed(nullptr, unlisted.c_str()));
  EXPECT_EQ(0, Calls(unlisted));
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ("", Registered("1"));
}

TEST_F(RegistrationTest, RegisteringAgainRecordsItOnce) {
  std::string library = Install("regok.dll", "regok.dll", "with blank\\");
  EXPECT_TRUE(RegisterIfListed(nullptr, library.c_str()));
  EXPECT_TRUE(RegisterIfListed(nullptr, library.c_str()));
  // The library is called both times, yet its path keeps the single entry "1".
  EXPECT_EQ(2, Calls(library));
  EXPECT_EQ(library, Registered("1"));
  EXPECT_EQ("", Registered("2"));
}

TEST_F(RegistrationTest, ALibraryFindsTheLibrariesBesideIt) {
  Install("reghelper.dll", "reghelper.dll", "lib\\");
  std::string library = Install("regdep.dll", "regdep.dll", "lib\\");
  // Otherwise the loader could find reghelper.dll through the current folder, and the test would
  // pass without the library's own folder being searched.
  SetCurrentDirectoryA(scratch_.path().c_str());  // not the library's folder
  MessageBoxAnswerer answerer;
  EXPECT_TRUE(RegisterIfListed(nullptr, library.c_str()));
  EXPECT_TRUE(answerer.Seen().empty());
  EXPECT_EQ(library, Registered("1"));
}

TEST_F(RegistrationTest, TheFileIsHeldWhileTheLoaderUsesItsNameBothWays) {
  // In a folder with a blank, where a second load once went by a quoted name.
  std::string library = Install("regprobe.dll", "regok.dll", "with blank\\");
  EXPECT_TRUE(RegisterIfListed(nullptr, library.c_str()));
  EXPECT_TRUE(UnregisterLibrary(library.c_str()));
  // The probe is installed as regok.dll because the script lists that name. The second "Loaded"
  // line shows that registering let go of the library and unregistering loaded it afresh.
  EXPECT_EQ(ReadFile(library + ".calls"), "Loaded: held\nDllRegisterServer\nLoaded: held\nDllUnregisterServer\n");
  // Held no longer: the file may go.
  EXPECT_TRUE(DeleteFileA(library.c_str()));
}

TEST(QuotePathTest, FramesPathsWithBlanks) {
  const struct {
    const char* path;
    const char* quoted;
  } cases[] = {
      {"", ""},
      {"C:\\KVQ\\x.dll", "C:\\KVQ\\x.dll"},
      {"C:\\Program Files\\KVQ\\x.dll", "\"C:\\Program Files\\KVQ\\x.dll\""},
  };
  for (const auto& c : cases) {
    // QuotePath works in place and can add two characters, so each case gets its own copy in a
    // buffer with room to grow.
    char path[MAX_PATH];
    CopyText(path, sizeof path, c.path);
    QuotePath(path);
    EXPECT_STREQ(c.quoted, path);
  }
}

TEST(LoadLibraryRetryTest, NothingForEmptyOrMissingPaths) {
  EXPECT_EQ(nullptr, LoadLibraryRetry(""));
  EXPECT_EQ(nullptr, LoadLibraryRetry("C:\\velox-tests\\no such folder\\x.dll"));
}

}  // namespace
