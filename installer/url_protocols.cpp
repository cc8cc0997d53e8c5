/*
 * Turns "scheme,file" lines into link scheme keys under HKEY_LOCAL_MACHINE and deletes those keys
 * again at an uninstall. A line passes three checks (its form, a file this run installed, no
 * foreign key of that name) before anything is written. Then the journal notes the old state, the
 * key is written and the scheme is recorded, in that order. Removal trusts no name alone: it reads
 * the command back from the key and compares its program with the installed paths, so it depends
 * on the quoted form that registering writes.
 */
#include "url_protocols.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "record.h"
#include "rollback.h"

namespace {


// The path under which this run installed a file of that name; empty when it
// installed none.
std::string InstalledPath(const std::string& name, const std::vector<std::string>& installed) {
  // Only the last part of each path is compared, without regard to case. When two folders received
  // a file of the same name, the first in the list wins.
  for (const std::string& path : installed) {
    if (_stricmp(FileNameOf(path.c_str()), name.c_str()) == 0) return path;
  }
  return "";
}

// The machine's own classes: the merged HKEY_CLASSES_ROOT view would write into the
// installing account's classes when that account has a key of the scheme's name.
const std::string kClassesKey = "Software\\Classes\\";

// A key of that name that lacks "URL Protocol" is a file type or a class of
// another program; writing a command there would hijack it.
bool IsForeignKey(const std::string& scheme) {
  UniqueKey key;
  // A key that cannot be opened counts as not foreign, so that an absent one can be created; after
  // any other error WriteScheme meets the key next and returns its own error.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kClassesKey + scheme).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
  // Only the presence of the value is asked for, since registering itself writes it with an empty
  // text.
  return RegQueryValueExA(key.get(), "URL Protocol", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS;
}

LONG SetText(HKEY key, const char* name, const std::string& text) {
  // The size of a REG_SZ value includes the closing null, so an empty text is stored as one byte.
  // A null `name` sets the key's default value.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// Opens the key or creates it, so values already there under other names stay. It stops at the
// first error and undoes nothing; the state before is the journal's business.
LONG WriteScheme(const std::string& scheme, const std::string& description, const std::string& command) {
  UniqueKey key;
  LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kClassesKey + scheme).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                               nullptr);
  if (error != ERROR_SUCCESS) return error;
  if ((error = SetText(key.get(), nullptr, description)) != ERROR_SUCCESS) return error;
  // Set before the command, so that a key left without its command by a later error still counts
  // as a link scheme for IsForeignKey.
  if ((error = SetText(key.get(), "URL Protocol", "")) != ERROR_SUCCESS) return error;
  UniqueKey commandKey;
  // One call makes all three levels, shell, open and command, where they are missing.
  error = RegCreateKeyExA(key.get(), "shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr, commandKey.put(),
                          nullptr);
  if (error != ERROR_SUCCESS) return error;
  return SetText(commandKey.get(), nullptr, command);
}

}  // namespace

// Each refusal is logged and returned before the registry is changed. `number` serves the log
// only.
UrlProtocolResult RegisterUrlProtocol(int number, const char* line, const std::vector<std::string>& installed,
                                      InstallJournal* journal) {
  std::string scheme, file;
  switch (ParseUrlProtocolLine(line, scheme, file)) {
    case UrlProtocolResult::Malformed:
      InstallLogFormat("[UrlProtocols] %d: \"%s\" is not scheme,file; nothing registered", number, line ? line : "");
      return UrlProtocolResult::Malformed;
    case UrlProtocolResult::BadScheme:
      InstallLogFormat("[UrlProtocols] %d: \"%s\" is not a scheme (a letter, then letters, digits, +, - or .); "
                       "nothing registered",
                       number, scheme.c_str());
      return UrlProtocolResult::BadScheme;
    case UrlProtocolResult::ReservedScheme:
      InstallLogFormat("[UrlProtocols] %d: the scheme %s belongs to Windows or the browsers; nothing registered",
                       number, scheme.c_str());
      return UrlProtocolResult::ReservedScheme;
    // Only a well-formed line goes on from here; the remaining results are decided below.
    default:
      break;
  }
  std::string program = InstalledPath(file, installed);
  if (program.empty()) {
    InstallLogFormat("[UrlProtocols] %d: %s was not installed; %s not registered", number, file.c_str(),
                     scheme.c_str());
    return UrlProtocolResult::NotInstalled;
  }
  if (IsForeignKey(scheme)) {
    InstallLogFormat("[UrlProtocols] %d: HKEY_LOCAL_MACHINE\\Software\\Classes\\%s is not a link scheme but a file type or class; "
                     "nothing registered",
                     number, scheme.c_str());
    return UrlProtocolResult::ForeignKey;
  }
  // Both quoted: the browser hands the whole link on as one argument, and the
  // program's path may hold blanks.
  std::string command = "\"" + program + "\" \"%1\"";
  // The script's title is preferred; without one the scheme stands in, so "acme" gives "URL:acme".
  std::string description = std::string("URL:") + (Context.MainTitle[0] != '\0' ? Context.MainTitle : scheme.c_str());
  // Must come before WriteScheme, or the journal would note the new values as the old ones. It
  // comes after the checks, so a refused line leaves nothing to roll back.
  if (journal != nullptr) journal->SchemeBefore(scheme);
  LONG error = WriteScheme(scheme, description, command);
  if (error != ERROR_SUCCESS) {
    InstallLogFormat("[UrlProtocols] %d: writing HKEY_LOCAL_MACHINE\\Software\\Classes\\%s failed (error %ld)", number, scheme.c_str(),
                     error);
    return UrlProtocolResult::RegistryFailed;
  }
  InstallLogFormat("Link scheme %s: HKEY_LOCAL_MACHINE\\Software\\Classes\\%s opens %s", scheme.c_str(), scheme.c_str(),
                   command.c_str());
  // Reached only when every value was written, so a failed scheme is not recorded.
  RecordEntry(kLinkSchemesSection, scheme.c_str());
  return UrlProtocolResult::Registered;
}

void RegisterUrlProtocols(const std::vector<std::string>& lines, const std::vector<std::string>& installed,
                          InstallJournal* journal) {
  for (size_t index = 0; index < lines.size(); ++index) {
    // Lines are numbered from 1 in the log. The result is dropped on purpose of the loop: a
    // refused line does not keep the following ones from being registered.
    RegisterUrlProtocol(static_cast<int>(index) + 1, lines[index].c_str(), installed, journal);
  }
}

SchemeRemoval UnregisterUrlProtocol(const std::string& scheme, const std::vector<std::string>& installed) {
  std::string keyPath = kClassesKey + scheme;
  UniqueKey key;
  LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.put());
  // Only a missing key is Absent; one that exists but cannot be opened, for lack of rights for
  // example, is Failed.
  if (error == ERROR_FILE_NOT_FOUND) return SchemeRemoval::Absent;
  if (error != ERROR_SUCCESS) return SchemeRemoval::Failed;
  if (RegQueryValueExA(key.get(), "URL Protocol", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return SchemeRemoval::NotOurs;
  }
  char command[2 * MAX_PATH] = "";
  DWORD size = sizeof command;
  // A command that does not fit the buffer is an error too, and the key then stays. On success
  // RegGetValueA guarantees the closing null that strchr relies on.
  if (RegGetValueA(key.get(), "shell\\open\\command", nullptr, RRF_RT_REG_SZ, nullptr, command, &size) !=
      ERROR_SUCCESS) {
    return SchemeRemoval::NotOurs;
  }
  // The program is the command's first word, in the quotes the install wrote.
  const char* close = command[0] == '"' ? strchr(command + 1, '"') : nullptr;
  if (close == nullptr) return SchemeRemoval::NotOurs;
  // For "C:\Apps\v.exe" "%1" the closing quote is at index 14, so 14 - 0 - 1 = 13 characters are
  // taken, the path without its quotes.
  std::string program(command + 1, static_cast<size_t>(close - command - 1));
  bool ours = false;
  // The whole path is compared, not just the name as in InstalledPath: a program of the same name
  // in another folder keeps its scheme.
  for (const std::string& path : installed) ours = ours || _stricmp(path.c_str(), program.c_str()) == 0;
  if (!ours) return SchemeRemoval::NotOurs;
  // Closed first because Windows keeps a deleted key until the last handle to it is closed.
  key.reset();
  // The tree call is needed because the key has subkeys, which a plain key deletion refuses.
  return RegDeleteTreeA(HKEY_LOCAL_MACHINE, keyPath.c_str()) == ERROR_SUCCESS ? SchemeRemoval::Removed
                                                                              : SchemeRemoval::Failed;
}
