#include "command_line.h"

#include <cstring>

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> words;
  if (commandLine == nullptr) return words;

  const char* p = commandLine;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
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
