/*
 * Turns the process command line into words and checks the two that name the class path and the
 * application class. The splitter only cuts and caps the words; judging them is left to the two
 * checks, which share no state and can run in any order. The class check first breaks the name
 * into identifiers, then compares the leading ones with the platform's packages.
 */
#include "command_line.h"

#include <cstring>

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> words;
  if (commandLine == nullptr) return words;

  const char* p = commandLine;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    // An unclosed quote takes the whole line as the program path, so no words result.
    p = close ? close + 1 : p + std::strlen(p);
  } else {
    while (*p != '\0' && *p != ' ') ++p;
  }

  const size_t maxWords = kRequiredWords + kMaxExtraArguments;
  while (words.size() < maxWords) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    words.emplace_back(start, p);
  }
  return words;
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentifierStart(char c) { return IsAsciiLetter(c) || c == '_' || c == '$'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// The ending must be given in lower case, since only the text is folded.
bool EndsWithIgnoringCase(const std::string& text, const char* ending) {
  const size_t length = std::strlen(ending);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[text.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// The identifiers of a binary name, or nothing when it is not one.
std::vector<std::string> BinaryNameParts(const std::string& name) {
  // The last element is the identifier being built, so finding it empty at a separator or at the
  // end refuses "a//b", "/a" and "a.".
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/' || c == '.') {
      if (parts.back().empty()) return {};
      parts.emplace_back();
    } else if (parts.back().empty() ? IsIdentifierStart(c) : IsIdentifierPart(c)) {
      parts.back() += c;
    } else {
      return {};
    }
  }
  if (parts.back().empty()) return {};
  return parts;
}

}  // namespace

bool IsClassArchiveKey(const std::string& key) {
  // The length test refuses a bare ".jar", while "a.JAR" passes.
  return key.size() > 4 && (EndsWithIgnoringCase(key, ".jar") || EndsWithIgnoringCase(key, ".zip"));
}

bool IsApplicationClassName(const std::string& name) {
  std::vector<std::string> parts = BinaryNameParts(name);
  if (parts.empty()) return false;
  // Package names are what the VM compares, exactly; a class of the same name as a
  // platform package, with no package of its own, is not inside one.
  static const char* const platformPackages[] = {"java", "javax", "jdk", "sun"};
  for (const char* package : platformPackages) {
    if (parts.size() > 1 && parts[0] == package) return false;
  }
  if (parts.size() > 2 && parts[0] == "com" && parts[1] == "sun") return false;
  return true;
}
