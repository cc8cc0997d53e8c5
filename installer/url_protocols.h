#pragma once

#include <string>
#include <vector>

#include "plan.h"

class InstallJournal;

// Link schemes the script registers for a program it installs: every browser hands
// a link of a registered scheme to that program (after asking the user), which is
// how a page starts a desktop program once browsers no longer load plug-ins.

// Each line of [UrlProtocols] (a numbered list of "scheme,file"), one log line
// each. Runs after the copy phase: only files that this run installed (`installed`,
// their paths) are named.
// `journal` (when given) notes each scheme as it was before, for a rollback.
void RegisterUrlProtocols(const std::vector<std::string>& lines, const std::vector<std::string>& installed,
                          InstallJournal* journal = nullptr);

// One line: writes HKEY_CLASSES_ROOT\<scheme> with its "URL Protocol" value, a
// description from the program's title and shell\open\command = "<file>" "%1",
// where <file> is the path in `installed` of that name.
UrlProtocolResult RegisterUrlProtocol(int number, const char* line, const std::vector<std::string>& installed,
                                      InstallJournal* journal = nullptr);

// What became of a scheme at the uninstall.
enum class SchemeRemoval {
  Removed,
  Absent,   // no such key
  NotOurs,  // no link scheme, or its command opens some other program now
  Failed,
};

// Deletes HKEY_LOCAL_MACHINE\Software\Classes\<scheme> with all it holds, while it
// is a link scheme whose command opens one of the files in `installed` (paths).
SchemeRemoval UnregisterUrlProtocol(const std::string& scheme, const std::vector<std::string>& installed);
