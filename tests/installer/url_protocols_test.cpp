/*
 * Runs the registration of link schemes against the real registry and checks, for each outcome,
 * the returned result, the keys left behind and the log messages. The fixture fills Context with a
 * target folder, a title and a setup script, then starts the log that this script names. Tests
 * pass script lines together with the Installed() list, read the keys back with ReadScheme and the
 * messages with Log(). The tests that compare the whole log restart it before each call, so that
 * one call's message stands alone.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "context.h"
#include "log.h"
#include "paths.h"
#include "support.h"
#include "url_protocols.h"

namespace {

// Schemes of this test's own; removed before and after each test.
const char* const kTestSchemes[] = {"veloxtest", "veloxtest-b", "vx+1.a-b", "veloxtestfile"};

// What a test sees of one scheme. A missing key leaves both flags false and both texts empty, so
// tests of a refusal look at exists.
struct SchemeKey {
  bool exists = false;
  bool urlProtocol = false;  // the "URL Protocol" value is present and empty
  std::string description;
  std::string command;
};

// Reads a key's unnamed value. A failed read, as of a missing key, gives "(none)", which no test
// confuses with a command or an empty text.
std::string DefaultValue(HKEY root, const std::string& subkey) {
  char value[1024] = "";
  // In bytes, with room for the terminator; a longer text fails the query and also reads as
  // "(none)".
  LONG size = sizeof value;
  if (RegQueryValueA(root, subkey.c_str(), value, &size) != ERROR_SUCCESS) return "(none)";
  return value;
}

// Reads through HKEY_CLASSES_ROOT, which merges the machine's classes with the account's own, so
// it shows what is in effect but not which of the two holds it.
SchemeKey ReadScheme(const std::string& scheme) {
  SchemeKey result;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return result;
  result.exists = true;
  // Starts non-empty, so the test for an empty text below passes only if the query has written
  // one.
  char value[16] = "x";
  DWORD size = sizeof value;
  DWORD type = REG_NONE;
  // The type and the text count only after a successful query. A text too long for the 16 bytes
  // fails it and so leaves the flag false.
  result.urlProtocol = RegQueryValueExA(key, "URL Protocol", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                        &size) == ERROR_SUCCESS &&
                       type == REG_SZ && value[0] == '\0';
  RegCloseKey(key);
  result.description = DefaultValue(HKEY_CLASSES_ROOT, scheme);
  result.command = DefaultValue(HKEY_CLASSES_ROOT, scheme + "\\shell\\open\\command");
  return result;
}

// The results are ignored: a scheme that was not registered has no key to delete.
void RemoveSchemes() {
  for (const char* scheme : kTestSchemes) RegDeleteTreeA(HKEY_CLASSES_ROOT, scheme);
}

class UrlProtocolsTest : public ::testing::Test {
 protected:
  // The order matters: the script must be on disk and its path in Context before StartInstallLog
  // is called with it.
  void SetUp() override {
    RemoveSchemes();
    // Launcher() builds its path from the same folder, so the two must change together. The space
    // in the name makes the quotes in the expected command matter.
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, (scratch_ / "Velox Client\\").c_str());
    MakeFolders(Context.TargetFolder);
    CopyText(Context.MainTitle, sizeof Context.MainTitle, "Velox Client");
    // This relative path and Log() must lead to the same install.log; its last folder is the name
    // given to scratch_.
    WriteFile(scratch_ / "setup.inf", "[program]\r\ndebuglog=..\\velox-tests\\urlprotocols\\install.log\r\n");
    CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch_ / "setup.inf").c_str());
    StartInstallLog(Context.SetupScriptPath);
  }

  void TearDown() override { RemoveSchemes(); }

  // The fixture does not create this file; the tests name it only in the Installed() list.
  std::string Launcher() const { return scratch_ / "Velox Client\\lnvelox.exe"; }
  // What the run installed: a plug-in copy elsewhere, the launcher in the target folder.
  std::vector<std::string> Installed() const {
    return {"C:\\Program Files\\Mozilla Firefox\\plugins\\npvelox.dll", Launcher()};
  }
  std::vector<std::string> Log() const { return InstallLogMessages(ReadFile(scratch_ / "install.log")); }

  ScratchFolder scratch_{"urlprotocols"};
};

TEST_F(UrlProtocolsTest, EachLineRegistersItsSchemeOrWritesNothingAndSaysWhy) {
  // Both parts are quoted, so a program path with spaces and a link each stay one argument.
  const std::string command = "\"" + Launcher() + "\" \"%1\"";
  struct Case {
    const char* line;
    UrlProtocolResult result;
    const char* scheme;  // the key that must (or must not) be written
    // The one message expected from the call, compared as a whole.
    std::string log;
  };
  // For LNVELOX.EXE the expected command still spells the name as Installed() does. With
  // "veloxtest:" the key looked for is veloxtest, so dropping the colon and registering the rest
  // would show up.
  const Case cases[] = {
      {"veloxtest,lnvelox.exe", UrlProtocolResult::Registered, "veloxtest",
       "Link scheme veloxtest: HKEY_LOCAL_MACHINE\\Software\\Classes\\veloxtest opens " + command},
      // Blanks around the parts, another case of the file's name, every scheme character.
      {" vx+1.a-b , LNVELOX.EXE ", UrlProtocolResult::Registered, "vx+1.a-b",
       "Link scheme vx+1.a-b: HKEY_LOCAL_MACHINE\\Software\\Classes\\vx+1.a-b opens " + command},
      {"veloxtest", UrlProtocolResult::Malformed, "veloxtest",
       "[UrlProtocols] 1: \"veloxtest\" is not scheme,file; nothing registered"},
      {",lnvelox.exe", UrlProtocolResult::Malformed, "veloxtest",
       "[UrlProtocols] 1: \",lnvelox.exe\" is not scheme,file; nothing registered"},
      {"veloxtest,", UrlProtocolResult::Malformed, "veloxtest",
       "[UrlProtocols] 1: \"veloxtest,\" is not scheme,file; nothing registered"},
      {"veloxtest,bin\\lnvelox.exe", UrlProtocolResult::Malformed, "veloxtest",
       "[UrlProtocols] 1: \"veloxtest,bin\\lnvelox.exe\" is not scheme,file; nothing registered"},
      {"1veloxtest,lnvelox.exe", UrlProtocolResult::BadScheme, "1veloxtest",
       "[UrlProtocols] 1: \"1veloxtest\" is not a scheme (a letter, then letters, digits, +, - or .); nothing "
       "registered"},
      {"velox test,lnvelox.exe", UrlProtocolResult::BadScheme, "velox test",
       "[UrlProtocols] 1: \"velox test\" is not a scheme (a letter, then letters, digits, +, - or .); nothing "
       "registered"},
      {"veloxtest:,lnvelox.exe", UrlProtocolResult::BadScheme, "veloxtest",
       "[UrlProtocols] 1: \"veloxtest:\" is not a scheme (a letter, then letters, digits, +, - or .); nothing "
       "registered"},
      {"veloxtest,client.jar", UrlProtocolResult::NotInstalled, "veloxtest",
       "[UrlProtocols] 1: client.jar was not installed; veloxtest not registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Most cases share the scheme veloxtest; a key left by the first one would make the later
    // refusals look like registrations.
    RemoveSchemes();
    StartInstallLog(Context.SetupScriptPath);
    // The 1 is the line's number, which comes back in messages as "[UrlProtocols] 1:".
    EXPECT_EQ(RegisterUrlProtocol(1, c.line, Installed()), c.result);
    SchemeKey key = ReadScheme(c.scheme);
    if (c.result == UrlProtocolResult::Registered) {
      EXPECT_TRUE(key.urlProtocol);
      // "URL:" followed by the MainTitle that SetUp put into Context.
      EXPECT_EQ(key.description, "URL:Velox Client");
      EXPECT_EQ(key.command, command);
    } else {
      // A refusal must leave no key at all, not even an empty one.
      EXPECT_FALSE(key.exists);
    }
    EXPECT_EQ(Log(), std::vector<std::string>{c.log});
  }
}

TEST_F(UrlProtocolsTest, SchemesOfWindowsAndTheBrowsersAreRefused) {
  // HTTPS and MS-Word show that case does not matter to the refusal, while the message repeats the
  // spelling of the line.
  for (const char* scheme : {"http", "HTTPS", "file", "ftp", "mailto", "javascript", "data", "about", "ms-settings",
                             "MS-Word", "vbscript", "shell"}) {
    SCOPED_TRACE(scheme);
    // Some of these keys may exist on the machine, so the state before the call is compared with
    // the state after it instead of expecting no key.
    SchemeKey before = ReadScheme(scheme);
    StartInstallLog(Context.SetupScriptPath);
    EXPECT_EQ(RegisterUrlProtocol(2, (std::string(scheme) + ",lnvelox.exe").c_str(), Installed()),
              UrlProtocolResult::ReservedScheme);
    SchemeKey after = ReadScheme(scheme);
    EXPECT_EQ(after.exists, before.exists);
    EXPECT_EQ(after.command, before.command);
    EXPECT_EQ(Log(), std::vector<std::string>{std::string("[UrlProtocols] 2: the scheme ") + scheme +
                                              " belongs to Windows or the browsers; nothing registered"});
  }
}

TEST_F(UrlProtocolsTest, AFileTypeOfTheSameNameIsLeftAloneButAnOlderSchemeIsReplaced) {
  // A class key without "URL Protocol": a command written there would open files.
  HKEY key = nullptr;
  // Creates the missing parent keys too, so veloxtestfile exists as a class without the "URL
  // Protocol" value.
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "veloxtestfile\\shell\\open\\command", &key), ERROR_SUCCESS);
  // With no subkey named, this sets the unnamed value of the command key itself.
  RegSetValueA(key, nullptr, REG_SZ, "notepad.exe \"%1\"", 0);
  RegCloseKey(key);
  EXPECT_EQ(RegisterUrlProtocol(1, "veloxtestfile,lnvelox.exe", Installed()), UrlProtocolResult::ForeignKey);
  EXPECT_EQ(ReadScheme("veloxtestfile").command, "notepad.exe \"%1\"");
  EXPECT_FALSE(ReadScheme("veloxtestfile").urlProtocol);

  // A scheme of an earlier installation points to this one's program afterwards.
  ASSERT_EQ(RegisterUrlProtocol(1, "veloxtest,lnvelox.exe", Installed()), UrlProtocolResult::Registered);
  // Opens the key that the registration just made. Its "URL Protocol" value stays, which is what
  // separates this case from the file type above.
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "veloxtest\\shell\\open\\command", &key), ERROR_SUCCESS);
  RegSetValueA(key, nullptr, REG_SZ, "\"C:\\old\\lnvelox.exe\" \"%1\"", 0);
  RegCloseKey(key);
  EXPECT_EQ(RegisterUrlProtocol(1, "veloxtest,lnvelox.exe", Installed()), UrlProtocolResult::Registered);
  EXPECT_EQ(ReadScheme("veloxtest").command, "\"" + Launcher() + "\" \"%1\"");
}

// The installing account's own classes would take a write through the merged view
// and leave every other user without the scheme.
TEST_F(UrlProtocolsTest, TheSchemeGoesToTheMachinesClassesEvenWhenTheAccountHasItsOwn) {
  HKEY key = nullptr;
  // Only the bare class key is made, so a command found under it later could only come from the
  // registration.
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Classes\\veloxtest", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegisterUrlProtocol(1, "veloxtest,lnvelox.exe", Installed()), UrlProtocolResult::Registered);
  // Both roots are read directly, because the merged view would not tell where the command was
  // written.
  EXPECT_EQ(DefaultValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\veloxtest\\shell\\open\\command"),
            "\"" + Launcher() + "\" \"%1\"");
  EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, "Software\\Classes\\veloxtest\\shell\\open\\command"), "(none)");
  // TearDown works through the merged view, so the account's key is removed here under its own
  // path.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\veloxtest");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\veloxtest");
}

TEST_F(UrlProtocolsTest, TheSectionIsANumberedListEndingAtTheFirstGap) {
  WriteFile(Context.SetupScriptPath,
            "[program]\r\ndebuglog=..\\velox-tests\\urlprotocols\\install.log\r\n"
            "[URLPROTOCOLS]\r\n1=veloxtest,lnvelox.exe\r\n2=http,lnvelox.exe\r\n3=\r\n4=veloxtest-b,lnvelox.exe\r\n");
  RegisterUrlProtocols(ReadScriptList(Context.SetupScriptPath, "UrlProtocols"), Installed());
  EXPECT_TRUE(ReadScheme("veloxtest").urlProtocol);
  EXPECT_FALSE(ReadScheme("veloxtest-b").exists);
  std::vector<std::string> log = Log();
  // Stops the test here on a wrong count, since the next lines index both messages.
  ASSERT_EQ(log.size(), 2u);
  // rfind with position 0 matches only at the start, so this checks the beginning of the message
  // and leaves the paths open.
  EXPECT_EQ(log[0].rfind("Link scheme veloxtest: ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "[UrlProtocols] 2: the scheme http belongs to Windows or the browsers; nothing registered");
}

}  // namespace
