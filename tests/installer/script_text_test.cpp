/*
 * Checks the script parser that works on a text in memory, without a file or the installer's
 * shared Context. The first tests state its rules through fixed texts and expected values, lists
 * and names. A comparison then writes the same texts to a file and asks the system's profile
 * functions the same questions, so a change to the parsing rules has to agree with both. The last
 * test covers ReadScriptFile, which turns a file in one of several encodings into the text that
 * the parser takes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "script_text.h"
#include "support.h"

namespace {

TEST(ScriptTextTest, ReaderRules) {
  const ScriptText script(
      "[PROGRAM]\r\n"
      "TITLE = Velox Client  \r\n"
      "main=\"Quoted Title\"\r\n"
      "inifile=\r\n"
      "half=\"only opening\r\n"
      "single='x'\r\n"
      "title=a second title\r\n"
      "[other]\r\n"
      "title=wrong section\r\n"
      "[program]\r\n"
      "later=a second section of the name\r\n");
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"program", "title", "Velox Client"},  // the first of two entries
      {"Program", "MAIN", "Quoted Title"},
      {"program", "inifile", ""},
      {"program", "absent", ""},
      {"program", "half", "\"only opening"},
      {"program", "single", "x"},
      {" program ", " title ", "Velox Client"},  // the asked names are trimmed
      {"other", "title", "wrong section"},
      {"program", "later", ""},  // only the first section of a name is read
      {"nowhere", "title", ""},
  };
  // The names are streamed into the message because the loop gives the same line number for each
  // row.
  for (const auto& c : cases) EXPECT_EQ(c.expected, script.Value(c.section, c.key)) << c.section << " " << c.key;
  // The third argument is the answer for a key that is absent; an entry that is there but empty
  // keeps its empty value.
  EXPECT_EQ("PELT_install.log", script.Value("program", "debuglog", "PELT_install.log"));
  EXPECT_EQ("", script.Value("program", "inifile", "fallback"));  // present, though empty
}

TEST(ScriptTextTest, NumberedListStopsAtTheFirstGapOrEmptyValue) {
  // Lines end in a bare \n here, so the list rules are checked with that line end too.
  const ScriptText script("[DeleteFolders]\n1=old\n2=older\n4=oldest\n[register]\n1=a.dll\n2=\n3=c.dll\n");
  EXPECT_EQ((std::vector<std::string>{"old", "older"}), script.List("DeleteFolders"));
  EXPECT_EQ((std::vector<std::string>{"a.dll"}), script.List("register"));
  EXPECT_TRUE(script.List("Browsers").empty());
}

TEST(ScriptTextTest, KeyNamesInFileOrderWithoutCommentsOrBareLines) {
  const ScriptText script("[directories]\r\nzeta=a\r\n; a comment=x\r\nAlpha=b\r\nbare line\r\nmid=c\r\n[next]\r\n");
  // The comment line contains an equals sign and still gives no key. Names keep the case they have
  // in the script, though the section is asked for in another.
  EXPECT_EQ((std::vector<std::string>{"zeta", "Alpha", "mid"}), script.KeyNames("Directories"));
  // [next] has no entries and is listed all the same.
  EXPECT_EQ((std::vector<std::string>{"directories", "next"}), script.SectionNames());
  EXPECT_TRUE(ScriptText("").KeyNames("directories").empty());
}

TEST(ScriptTextTest, HostileTextsAreReadWithinTheLimits) {
  std::string binary(4096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37);
  const ScriptText noise(binary);
  // What noise yields is left open; the limit on its length is the rule.
  EXPECT_LE(noise.Value("program", "title").size(), ScriptText::kValueLimit);

  const ScriptText huge("[program]\r\ntitle=" + std::string(200000, 'T') + "\r\n" + std::string(70000, 'k') + "=v\r\n");
  EXPECT_EQ(ScriptText::kValueLimit, huge.Value("program", "title").size());
  const std::vector<std::string> names = huge.KeyNames("program");
  size_t room = 0;
  for (const std::string& name : names) room += name.size() + 1;
  // Each name counts with its zero, and one more closes the list, so all names together fit a
  // buffer of kValueLimit + 1 bytes.
  EXPECT_LE(room + 1, ScriptText::kValueLimit + 1);
}

// The script meant what the system's profile reader read from the file: the same
// texts read both ways give the same values, names and sections.
TEST(ScriptTextTest, ReadsAsTheSystemsProfileReaderReadsTheFile) {
  // Each text bends the form in its own way: blanks before a header, an entry before any section,
  // a header with no closing bracket or with two, a doubled \r, an empty section name, unpaired
  // quotes.
  const std::string texts[] = {
      "[program]\r\ntitle = Velox  \r\nmain=\"Quoted\"\r\nhalf='open\r\nempty=\r\n",
      "  [program]  \n\ttitle=tabbed\t\n[program]\ntitle=second section\n",
      "title=before any section\n[program]\nTitle=x\ntitle=y\n",
      "[program\ntitle=no closing bracket\n[program]]\ntitle=last bracket\n",
      "[directories]\r\napp=App\r\nbare line\r\n;comment=c\r\n=no name\r\nlib = Lib \r\n",
      "[a]\r\r\nx=1\r\n\r\n[ b ]\ny=2\n[]\nz=3\n",
      "[quotes]\none=\"\"\ntwo=\"a\"b\"\nthree='a\"\nfour=\"\n",
  };
  // The whole table is put to each text, so many questions have no entry to find, and both readers
  // must then agree on the absence.
  const char* const probes[][2] = {
      {"program", "title"}, {"program", "main"}, {"program", "half"}, {"program", "empty"}, {"directories", "app"},
      {"directories", "lib"}, {"directories", "bare line"}, {"a", "x"}, {"b", "y"}, {" b ", "y"}, {"", "z"},
      {"quotes", "one"}, {"quotes", "two"}, {"quotes", "three"}, {"quotes", "four"}, {"program]", "title"},
  };
  ScratchFolder scratch("script-text");
  const std::string path = scratch / "setup.inf";
  for (const std::string& text : texts) {
    WriteFile(path, text);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());  // no cached copy of the last one
    const ScriptText script(text);
    for (const auto& probe : probes) {
      char value[5000];
      // The default is a text that no script here contains, so a missing entry cannot pass for an
      // empty one.
      GetPrivateProfileStringA(probe[0], probe[1], "(absent)", value, sizeof value, path.c_str());
      EXPECT_EQ(value, script.Value(probe[0], probe[1], "(absent)")) << text << "\n[" << probe[0] << "] " << probe[1];
    }
    for (const char* section : {"program", "directories", "a", "quotes"}) {
      std::vector<char> names(5000, '\0');
      // A null key asks for the names of the section: they come one after another, each with its
      // zero, and an empty name ends the list. The section list further down has the same form.
      GetPrivateProfileStringA(section, nullptr, "", names.data(), 5000, path.c_str());
      std::vector<std::string> listed;
      for (const char* name = names.data(); *name != '\0'; name += strlen(name) + 1) listed.push_back(name);
      EXPECT_EQ(listed, script.KeyNames(section)) << text << "\n[" << section << "]";
    }
    std::vector<char> sections(5000, '\0');
    GetPrivateProfileSectionNamesA(sections.data(), 5000, path.c_str());
    std::vector<std::string> listed;
    for (const char* name = sections.data(); *name != '\0'; name += strlen(name) + 1) listed.push_back(name);
    EXPECT_EQ(listed, script.SectionNames()) << text;
  }
}

TEST(ScriptTextTest, FileInUtf16OrUtf8ReadsAsItsText) {
  ScratchFolder scratch("script-file");
  const std::string utf16 = scratch / "utf16.inf";
  const std::wstring wide = L"\xFEFF[program]\r\ntitle=Velox Client\r\n";
  // wchar_t is two bytes on Windows, so the characters times two are the bytes of the file, and
  // the leading \xFEFF becomes its byte order mark.
  WriteFile(utf16, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  const std::string utf8 = scratch / "utf8.inf";
  WriteFile(utf8, "\xEF\xBB\xBF[program]\r\ntitle=Velox Client\r\n");
  for (const std::string& path : {utf16, utf8}) {
    std::string text;
    ASSERT_TRUE(ReadScriptFile(path.c_str(), text)) << path;
    EXPECT_EQ("Velox Client", ScriptText(text).Value("program", "title")) << path;
  }
  // The text starts filled, so the check below shows that a failed read empties it and leaves no
  // old script behind.
  std::string text = "left";
  EXPECT_FALSE(ReadScriptFile((scratch / "none.inf").c_str(), text));
  EXPECT_EQ("", text);
}

}  // namespace
