// The rollback journal in the test process: the registry steps that a whole run
// reaches only when it is killed between them and its end, and the journal's lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rollback.h"
#include "support.h"

namespace {

// Both names lead to real machine-wide keys, so they are spelled to belong to this test alone:
// Clean deletes whatever stands under them.
const char kEntry[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velox.RollbackTest";
const char kScheme[] = "veloxjournaltest";
const char kProduct[] = "Velox.RollbackTest";

// Every value of a key: name -> (type, data); empty when the key is absent.
std::map<std::string, std::pair<DWORD, std::string>> Values(const std::string& subkey, bool* exists = nullptr) {
  std::map<std::string, std::pair<DWORD, std::string>> values;
  HKEY key = nullptr;
  const bool open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (exists != nullptr) *exists = open;
  // The index climbs until the enumeration fails, which is how its end shows; with no open key the
  // loop does not start. A name of 256 or more characters, or data above 1024 bytes, ends the walk
  // as well, so test values must stay below both.
  for (DWORD index = 0; open; ++index) {
    char name[256];
    // Both sizes are read and overwritten by each call, so they are set afresh for each index;
    // otherwise a short value would shrink the room for the next one.
    DWORD nameSize = sizeof name;
    BYTE data[1024];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    // The data is kept as raw bytes, closing zero included, so comparing two maps compares type
    // and exact content.
    values[name] = {type, std::string(reinterpret_cast<char*>(data), dataSize)};
  }
  if (open) RegCloseKey(key);
  return values;
}

void SetText(const std::string& subkey, const char* name, const std::string& text) {
  // The size counts the closing zero, as REG_SZ data should. A null name writes the key's default
  // value, and a subkey that does not exist yet is made.
  RegSetKeyValueA(HKEY_LOCAL_MACHINE, subkey.c_str(), name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetNumber(const std::string& subkey, const char* name, DWORD number) {
  RegSetKeyValueA(HKEY_LOCAL_MACHINE, subkey.c_str(), name, REG_DWORD, &number, sizeof number);
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // Deleting the tree takes the shell\open\command subkey along with the scheme. It runs before a
  // test too, because a run that was killed leaves its keys behind.
  static void Clean() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEntry);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string("Software\\Classes\\") + kScheme).c_str());
  }
  static std::string SchemeKey() { return std::string("Software\\Classes\\") + kScheme; }
};

TEST_F(JournalTest, TheUninstallEntryComesBackAsItWasOrGoesWhenTheRunMadeIt) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "an earlier entry" : "no entry before");
    if (existed) {
      SetText(kEntry, "DisplayVersion", "1.0.0");
      SetText(kEntry, "InstallLocation", "C:\\Earlier\\");
      SetNumber(kEntry, "NoRemove", 1);
    }
    bool before = false;
    // Taken before the journal starts, this is the state that the rollback is measured against.
    const auto values = Values(kEntry, &before);

    InstallJournal journal;
    ASSERT_TRUE(journal.Start(kProduct));
    // The journal has to see the entry before the first write below, since what it notes here is
    // what RollBack can put back.
    journal.EntryBefore(kEntry);
    // What a run writes: a value changed, one added, one dropped.
    SetText(kEntry, "InstallLocation", "C:\\Moved\\");
    SetText(kEntry, "DisplayVersion", "1.1.0");
    SetText(kEntry, "QuietUninstallString", "\"C:\\Moved\\uninstall.exe\" /UNINSTALL /S");
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kEntry, "NoRemove");
    journal.RollBack();

    bool after = false;
    EXPECT_EQ(Values(kEntry, &after), values);
    // In the second round both maps are empty, and an empty key would give the same map as a
    // missing one; this flag tells them apart.
    EXPECT_EQ(after, before);
    EXPECT_FALSE(PathExists(CommonAppDataFolder() + "Velox Setup\\" + JournalNameFor(kProduct)));
    Clean();
  }
}

TEST_F(JournalTest, ALinkSchemeComesBackAsItWasOrGoesWhenTheRunMadeIt) {
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "an earlier scheme" : "no scheme before");
    if (existed) {
      SetText(SchemeKey(), nullptr, "URL:Earlier");
      SetText(SchemeKey(), "URL Protocol", "");
      SetText(SchemeKey() + "\\shell\\open\\command", nullptr, "\"C:\\Earlier\\lnvelox.exe\" \"%1\"");
    }
    bool before = false;
    const auto values = Values(SchemeKey(), &before);
    // Values reads one key without its subkeys, so the command line is captured and compared on
    // its own.
    const auto command = Values(SchemeKey() + "\\shell\\open\\command");

    InstallJournal journal;
    ASSERT_TRUE(journal.Start(kProduct));
    journal.SchemeBefore(kScheme);
    SetText(SchemeKey(), nullptr, "URL:Later");
    SetText(SchemeKey(), "URL Protocol", "");
    SetText(SchemeKey() + "\\shell\\open\\command", nullptr, "\"C:\\Moved\\lnvelox.exe\" \"%1\"");
    journal.RollBack();

    bool after = false;
    EXPECT_EQ(Values(SchemeKey(), &after), values);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Values(SchemeKey() + "\\shell\\open\\command"), command);
    Clean();
  }
}

// Fields carry any text, registry data included; a line cut short by a kill is
// no line.
TEST(JournalLineTest, FieldsOfAnyTextComeBackAndCutLinesAreRefused) {
  InstallJournal::Step step;
  step.kind = 'E';
  // The explicit length 6 keeps the bytes after the embedded zero, which a plain literal would
  // lose. The empty second field shows that a field without text still counts as one.
  step.fields = {"C:\\a b\\c.txt", "", std::string("\t\r\n\0\x01\xff", 6), "1"};
  const std::string line = JournalLine(step);
  InstallJournal::Step read;
  ASSERT_TRUE(ParseJournalLine(line, read));
  EXPECT_EQ(read.kind, 'E');
  EXPECT_EQ(read.fields, step.fields);
  // Two lines lose 2 and 5 characters from their end. The other two have their line end but are
  // malformed inside: one by its field zz, one by the X straight after its kind.
  for (const std::string& cut : {line.substr(0, line.size() - 2), line.substr(0, line.size() - 5),
                                 std::string("E\tzz\r\n"), std::string("EX\r\n")}) {
    EXPECT_FALSE(ParseJournalLine(cut, read)) << cut;
  }
}

}  // namespace
