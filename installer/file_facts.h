#pragma once

#include <windows.h>

// What the system says about a file name before the installer writes through it:
// which file it leads to, whether it is a link, who owns it and who else may
// write it. The settings files, the setup folder and the logs are judged by these.

// RunningAccount is the account the installer runs for; Other is any other account.
enum class FileOwner { Administrators, System, TrustedInstaller, RunningAccount, Other, Unknown };

// Which file a name leads to: equal for two names (or spellings) of one file.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool known = false;
};
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);

// What the installer asks about a settings file before it writes it.
struct SettingsFileFacts {
  bool exists = false;
  bool folder = false;
  bool reparsePoint = false;  // a symbolic link, junction or other reparse point
  DWORD linkCount = 0;        // hard links; 0 when the file could not be opened
  FileOwner owner = FileOwner::Unknown;
  // An account other than Administrators, SYSTEM, TrustedInstaller and the running
  // one may change the content, rights or owner, or add to or delete from a
  // folder (or there is no access list), by the trust library's rule.
  bool othersMayWrite = false;
  FileIdentity identity;
};

// The system's answers about the name `path` itself; a link is not followed.
SettingsFileFacts AskSettingsFile(const char* path);
// The owner and the writers from a security descriptor's owner and access list
// (`facts.folder` already answered: a folder is judged as one the product owns).
void ReadSecurityFacts(PSID owner, PACL dacl, SettingsFileFacts& facts);

using SettingsFileQuestions = SettingsFileFacts (*)(const char* path);

// The answers the setup folder and the logs are judged by: AskSettingsFile, unless
// a test puts in answers of its own (Wine answers the running user as every owner
// and makes no links).
extern SettingsFileQuestions SetupFileAnswers;
