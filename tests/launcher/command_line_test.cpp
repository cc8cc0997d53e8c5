/*
 * Checks, from one table, how SplitCommandLine cuts a raw command line into the words after the
 * program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

struct SplitCase {
  const char* name;
  std::string commandLine;
  std::vector<std::string> words;
};

// Each word brings its own leading space, so the text can follow the program name directly.
// NumberedWords gives the same words as a list.
std::string Numbered(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += " w" + std::to_string(i);
  return text;
}

std::vector<std::string> NumberedWords(int from, int to) {
  std::vector<std::string> words;
  for (int i = from; i <= to; ++i) words.push_back("w" + std::to_string(i));
  return words;
}

TEST(SplitCommandLine, SkipsTheProgramAndSplitsAtRunsOfSpaces) {
  // A program that opens with a quote ends at the next quote, any other at the first space; a tab
  // does not end it, so "lnvelox.exe\tx y" leaves only y. Since a run of spaces splits once, an
  // empty value leaves no word and user1 becomes the third word instead of the fourth.
  const SplitCase cases[] = {
      {"plugin's line", "\"C:\\Program Files\\x\\lnvelox.exe\" client.jar com/example/App ch1 user1 secret -a:1 -b:2",
       {"client.jar", "com/example/App", "ch1", "user1", "secret", "-a:1", "-b:2"}},
      {"unquoted program", "C:\\x\\lnvelox.exe a b", {"a", "b"}},
      {"runs of spaces, leading and trailing", "lnvelox.exe    a   b  ", {"a", "b"}},
      {"empty value moves later words up", "lnvelox.exe key App  user1 pw", {"key", "App", "user1", "pw"}},
      {"tabs and quotes are ordinary", "lnvelox.exe a\tb \"c d\"", {"a\tb", "\"c", "d\""}},
      {"program path runs to the first space", "lnvelox.exe\tx y", {"y"}},
      {"text right after the closing quote", "\"C:\\a b\\lnvelox.exe\"k c", {"k", "c"}},
      {"program only", "\"C:\\a b\\lnvelox.exe\"", {}},
      {"unterminated quote", "\"C:\\a b\\lnvelox.exe k c", {}},
      {"empty", "", {}},
      {"45 words kept, later ones dropped", "lnvelox.exe" + Numbered(1, 47), NumberedWords(1, 45)},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.commandLine.c_str()), c.words) << c.name;
  }
}

}  // namespace
