#pragma once

#include <string>
#include <vector>

// Link schemes the script registers for a program it installs: every browser hands
// a link of a registered scheme to that program (after asking the user), which is
// how a page starts a desktop program once browsers no longer load plug-ins.

enum class UrlProtocolResult {
  Registered,
  Malformed,       // not "scheme,file"
  BadScheme,       // not a letter followed by letters, digits, "+", "-" or "."
  ReservedScheme,  // a scheme that Windows or the browsers own
  ForeignKey,      // the scheme's key exists and is no link scheme: a file type or class
  NotInstalled,    // this run installed no file of that name
  RegistryFailed,
};

// The checks of a line that need no installed file: Registered when the line is a
// good "scheme,file" (scheme and file are then set), else Malformed, BadScheme or
// ReservedScheme. velox-medium checks a script by the same rules.
UrlProtocolResult ParseUrlProtocolLine(const char* line, std::string& scheme, std::string& file);

// Each line of [UrlProtocols] (a numbered list of "scheme,file"), one log line
// each. Runs after the copy phase: only files that this run installed (`installed`,
// their paths) are named.
void RegisterUrlProtocols(const std::vector<std::string>& installed);

// One line: writes HKEY_CLASSES_ROOT\<scheme> with its "URL Protocol" value, a
// description from the program's title and shell\open\command = "<file>" "%1",
// where <file> is the path in `installed` of that name.
UrlProtocolResult RegisterUrlProtocol(int number, const char* line, const std::vector<std::string>& installed);
