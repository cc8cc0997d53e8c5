/*
 * Turns the command line into a SetupSwitches value and decides whether a person can answer
 * messages. ReadCommandLine hands text that begins with a slash to ParseSwitches, takes other text
 * whole as a script name, and then forces a silent run when the given Presence is not a person.
 * That Presence can come from WhoIsThere, which asks a replaceable probe or else looks at the
 * process token and then the window station. A refusal is only text in the error field, so a
 * caller has to test that field before acting on the others.
 */
#include "command_line.h"

#include <cstring>
#include <vector>

#include "handles.h"
#include "log.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return _strnicmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// A drive path ("C:\...") or a network path ("\\server\share\...").
bool IsAbsolute(const std::string& path) {
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && path[2] == '\\') {
    return true;
  }
  return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
}

bool IsDriveLetterOnly(const std::string& path) {
  return path.size() == 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':';
}

// Covers more than wildcards: quotes, angle brackets, the pipe and the forward slash count too. A
// colon does not, since a drive path holds one.
bool HasPathWildcards(const std::string& path) { return path.find_first_of("*?\"<>|/") != std::string::npos; }

// An empty value is refused and never stored, so a target that is not empty means the switch was
// given before.
template <typename Fail>
void SetFolderValue(std::string& target, const std::string& value, const char* name, Fail& fail) {
  if (!target.empty()) {
    fail(std::string("/") + name + " is given twice");
  } else if (value.empty()) {
    fail(std::string("/") + name + " has no value");
  } else {
    target = value;
  }
}

}  // namespace

// Blanks are skipped for this test only; ReadCommandLine keeps them when it takes the text as a
// script name.
bool HasSwitches(const char* commandLine) {
  if (commandLine == nullptr) return false;
  while (IsBlank(*commandLine)) ++commandLine;
  return *commandLine == '/';
}

SetupSwitches ParseSwitches(const char* commandLine) {
  SetupSwitches switches;
  bool seenSilent = false;
  // Only the first mistake is told, but the words after it are still read: a /S
  // anywhere keeps a refused command line silent.
  std::string error;
  auto fail = [&error](const std::string& why) {
    if (error.empty()) error = why;
  };
  const char* at = commandLine != nullptr ? commandLine : "";
  for (;;) {
    while (IsBlank(*at)) ++at;
    if (*at == '\0') break;
    const char* start = at;
    std::string word;
    // Up to a blank outside quotes; the quotes themselves are not part of the value.
    bool quoted = false;
    // A quote may open anywhere in a word: /DIR="C:\My Files" gives the word /DIR=C:\My Files. A
    // backslash does not escape a quote.
    for (; *at != '\0' && (quoted || !IsBlank(*at)); ++at) {
      if (*at == '"') {
        quoted = !quoted;
      } else {
        word += *at;
      }
    }
    // The word as typed, quotes included, for the messages.
    std::string given(start, static_cast<size_t>(at - start));
    if (quoted) {
      // Only the end of the text can leave a quote open, so this is the last word.
      fail("unclosed quote in " + given);
    } else if (word.empty() || word[0] != '/') {
      fail("not a switch: " + given);
    } else if (_stricmp(word.c_str(), "/S") == 0) {
      if (seenSilent) fail("/S is given twice");
      seenSilent = switches.silent = true;
    } else if (StartsWithNoCase(word, "/DIR=")) {
      // The number is the length of the prefix: /DIR=C:\X leaves C:\X. It must change together
      // with the prefix.
      SetFolderValue(switches.folder, word.substr(5), "DIR", fail);
    } else if (StartsWithNoCase(word, "/LOG=")) {
      SetFolderValue(switches.log, word.substr(5), "LOG", fail);
    } else if (StartsWithNoCase(word, "/SCRIPT=")) {
      SetFolderValue(switches.script, word.substr(8), "SCRIPT", fail);
    } else if (_stricmp(word.c_str(), "/UNINSTALL") == 0) {
      // The whole word is compared, so /UNINSTALLFOLDER= does not match here and reaches its own
      // branch below.
      if (switches.uninstall) fail("/UNINSTALL is given twice");
      switches.uninstall = true;
    } else if (StartsWithNoCase(word, "/UNINSTALLFOLDER=")) {
      SetFolderValue(switches.uninstallFolder, word.substr(17), "UNINSTALLFOLDER", fail);
    } else if (_stricmp(word.c_str(), "/NORESTART") == 0) {
      if (switches.noRestart) fail("/NORESTART is given twice");
      switches.noRestart = true;
    } else if (word == "/?" || _stricmp(word.c_str(), "/HELP") == 0) {
      if (switches.help) fail("/? or /HELP is given twice");
      switches.help = true;
    } else {
      fail("unknown switch " + given);
    }
  }
  // Returns before the path checks, which would overwrite the first mistake. The switches read so
  // far stay set, silent among them.
  if (!error.empty()) {
    switches.error = error;
    return switches;
  }
  // The uninstall program names an install folder without its last backslash, so
  // a drive root's comes as "C:": the root, never the drive's current folder.
  if (IsDriveLetterOnly(switches.uninstallFolder)) switches.uninstallFolder += '\\';
  const bool removal = switches.uninstall || !switches.uninstallFolder.empty();
  // The target folder gets a backslash and then the files' names: a folder that
  // leaves no room for them is refused here rather than cut later.
  if (removal && (!switches.folder.empty() || !switches.script.empty())) {
    switches.error = "/DIR and /SCRIPT are switches of an installation, not of /UNINSTALL";
  } else if (switches.uninstall && !switches.uninstallFolder.empty()) {
    switches.error = "/UNINSTALL and /UNINSTALLFOLDER are not given together";
  } else if (!switches.uninstallFolder.empty() &&
             (!IsAbsolute(switches.uninstallFolder) || HasPathWildcards(switches.uninstallFolder) ||
              switches.uninstallFolder.size() > MAX_PATH - 14)) {
    switches.error = "/UNINSTALLFOLDER must be an absolute folder of at most " + std::to_string(MAX_PATH - 14) +
                     " characters: " + switches.uninstallFolder;
  } else if (!switches.folder.empty() &&
      (!IsAbsolute(switches.folder) || HasPathWildcards(switches.folder) || switches.folder.size() > MAX_PATH - 14)) {
    // With MAX_PATH at 260 the limit is 246: a backslash, a name of 12 characters and the
    // terminator then fill the buffer exactly.
    switches.error = "/DIR must be an absolute folder of at most " + std::to_string(MAX_PATH - 14) +
                     " characters: " + switches.folder;
  } else if (!switches.log.empty() &&
             (!IsAbsolute(switches.log) || HasPathWildcards(switches.log) || switches.log.size() >= MAX_PATH)) {
    // Nothing is appended to the log path, so it needs room for its terminator only: 259
    // characters still pass.
    switches.error = "/LOG must be an absolute file path shorter than " + std::to_string(MAX_PATH) +
                     " characters: " + switches.log;
  } else if (!switches.script.empty() && (switches.script.find_first_of("\\/:*?\"<>|") != std::string::npos ||
                                          switches.script == "." || switches.script == "..")) {
    // Without separators or a colon the name cannot lead to another folder; "." and ".." are
    // folders themselves and are refused by name.
    switches.error = "/SCRIPT must name a file in the installer's folder: " + switches.script;
  }
  return switches;
}

// Each row is a switch, a tab and its text. /UNINSTALLFOLDER= is accepted by ParseSwitches but not
// listed.
const char kSwitchesHelp[] =
    "/S\tinstall without a window; the exit code tells the outcome\n"
    "/DIR=folder\tthe target folder of an unattended install\n"
    "/LOG=file\tthe log of an unattended install or uninstall\n"
    "/SCRIPT=name\tanother setup script in the installer's folder\n"
    "/NORESTART\taccepted; Setup never restarts the computer\n"
    "/UNINSTALL\tremove the installation (uninstall.exe in its folder); with /S without a window\n"
    "/? or /HELP\tthis list";

bool IsServiceAccount(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

bool IsInteractiveStation(HWINSTA station) {
  USEROBJECTFLAGS flags = {};
  DWORD size = 0;
  // A station that cannot be asked is taken as one a person sees, as it was before.
  if (station == nullptr || !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &size)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The account is asked first, so a service account is reported as such even on a visible station.
// When the token cannot be read, the station alone decides.
Presence LookWhoIsThere() {
  UniqueObject token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    DWORD size = 0;
    // This call is expected to fail: without a buffer it only reports the size needed. A size
    // still 0 skips the second call.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // The Sid pointer in TOKEN_USER points into this same buffer, which must therefore live until
    // the check is done.
    std::vector<BYTE> user(size);
    if (size > 0 && GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) &&
        IsServiceAccount(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
      return Presence::ServiceAccount;
    }
  }
  // The process's station is not ours to close.
  return IsInteractiveStation(GetProcessWindowStation()) ? Presence::Person : Presence::HiddenStation;
}

namespace {
PresenceProbe presenceProbe = nullptr;
}  // namespace

// Nothing is cached: each call asks again.
Presence WhoIsThere() { return presenceProbe != nullptr ? presenceProbe() : LookWhoIsThere(); }

// Passing the returned value back later restores the earlier state, nullptr included.
PresenceProbe SetPresenceProbe(PresenceProbe probe) {
  PresenceProbe before = presenceProbe;
  presenceProbe = probe;
  return before;
}

SetupSwitches ReadCommandLine(const char* commandLine, Presence presence) {
  SetupSwitches switches;
  if (HasSwitches(commandLine)) {
    switches = ParseSwitches(commandLine);
  } else if (commandLine != nullptr && commandLine[0] != '\0') {
    // The dialog's script name, taken whole as the dialog takes it.
    switches.script = commandLine;
    // The same test as for /SCRIPT=, so both ways of naming a script obey one rule.
    if (switches.script.find_first_of("\\/:*?\"<>|") != std::string::npos || switches.script == "." ||
        switches.script == "..") {
      switches.error = "the setup script must be a file in the installer's folder: " + switches.script;
    }
  }
  // Applied after parsing, so a refused command line also becomes silent where nobody can answer
  // its message.
  switch (presence) {
    case Presence::Person:
      break;
    case Presence::ServiceAccount:
      switches.silent = true;
      switches.unattendedBecause = "it runs as a service account";
      break;
    case Presence::HiddenStation:
      switches.silent = true;
      switches.unattendedBecause = "its window station is not interactive";
      break;
  }
  return switches;
}

void LogWhyUnattended(const SetupSwitches& switches) {
  // Tests the reason and not the silent flag: a person's own /S leaves the reason empty and logs
  // nothing.
  if (!switches.unattendedBecause.empty()) {
    InstallLogFormat("Nobody can answer a message here (%s): unattended, as with /S",
                     switches.unattendedBecause.c_str());
  }
}
