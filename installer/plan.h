#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_table.h"
#include "script_text.h"

// The plan: what the setup script asks to be installed, read into one value, in two
// steps: the script's text into what it says (ParseSetupPlan, nothing asked of the
// machine), then that resolved against the machine's folders (ResolveSetupPlan).
// No window, no global: browser discovery and the start-up read the script's
// values from the first, the run carries the second out, velox-medium checks one.

constexpr int kDirectorySlots = 100;
// [directories] may name at most this many directories.
constexpr int kMaxScriptDirectories = 98;
constexpr int kMaxDirectoryKeyLength = 199;

// Where an entry's folder lies.
enum DirectoryOrigin : unsigned char { FixedFolder = 0, ScriptFolder = 1, PluginFolder = 2 };

struct DirectoryEntry {
  char path[MAX_PATH];       // receives the files; script folders get it on install
  char givenPath[MAX_PATH];  // as the script or the system gave it
  char name[MAX_PATH];       // also the script section that lists its files
  bool inUse;                // path was not empty when the entry was made
  unsigned char origin;      // DirectoryOrigin
};

struct DirectoryResult {
  enum Code { Ok = 100, TooMany = 20, ScriptMissing = 21, NoDirectories = 22, InvalidSection = 23 };
  Code code;
  // InvalidSection: the entry whose section is invalid, or kDirectoriesSection when
  // [directories] itself holds a name or value too long to keep.
  int entry;
};
constexpr int kDirectoriesSection = -1;
// InvalidSection: [program] holds a value that cannot be used (productid=).
constexpr int kProgramSection = -2;

// The name the product is known by on the machine: its Uninstall key (and so its
// entry, its lock and the lookup of an earlier install) and the entry's display
// name. From [program] productid= and displayname=; each one stands in for the
// other when only one is given, and without both the built-in name stays.
struct ProductIdentity {
  std::string key;
  std::string displayName;
  bool builtIn = true;
};

// The built-in identity: key and display name "KVQ on the Web BRISK".
ProductIdentity BuiltInIdentity();

// Why `id` cannot name an Uninstall key and a lock file, or nullptr: 1 to 64
// printable characters, none of \ / : * ? " < > |, not beginning or ending with a
// blank or a dot.
const char* ProductIdRefusal(const std::string& id);

// The identity the script gives. A value that cannot be used gives the built-in
// identity and `refusal` (when asked for) says why; the plan then refuses the
// script.
ProductIdentity ScriptProductIdentity(const ScriptText& script, std::string* refusal = nullptr);
// The same for the script at `scriptPath`, before anything else is read.
ProductIdentity ScriptProductIdentity(const char* scriptPath, std::string* refusal = nullptr);

// The machine's folders a script is read against.
struct PlanFolders {
  std::string source;         // the installer's folder: relative file names lie there
  std::string windows;        // empty when the system could not name it
  std::string system;
  std::string commonAppData;  // all users' application data, with a backslash
  std::string windowsDrive;   // "C:"
  std::string programFiles;   // for useProgramFiles=yes; empty when unknown
  std::vector<std::string> pluginFolders;  // the browsers' plug-in folders
};

struct SetupPlan {
  // Ok, or why nothing can be installed.
  DirectoryResult status = {DirectoryResult::Ok, 0};
  // The script as it was read: the folders and file lines are resolved from it, and
  // velox-medium checks what the plan does not keep.
  ScriptText script;
  // [program]
  std::string title;
  std::string mainTitle;
  std::string version;
  std::string publisher;
  ProductIdentity identity;
  std::string settingsFileName;  // inifile=
  // uninstall=yes: the install places its own program in the target folder as the
  // uninstall program, and the Uninstall entry offers removal.
  bool uninstall = false;
  int64_t bytesToCopy = 0;
  // Filled by ResolveSetupPlan:
  // [directories], then the Windows, system and all-users application-data folders
  // and the plug-in folders; entry 0 is the target folder. At most kDirectorySlots.
  std::vector<DirectoryEntry> directories;
  // The file lines, per disk (kDiskCount groups).
  std::vector<DiskGroup> disks;
  // Where the files go unless the person installing or a switch says otherwise.
  std::string defaultTarget;
  // The numbered lists, each up to its first empty entry.
  std::vector<std::string> registrations;    // [register]: file names
  std::vector<std::string> filesToRecord;    // [FilesToRecord]: file names
  std::vector<std::string> linkSchemes;      // [UrlProtocols]: "scheme,file"
  std::vector<std::string> foldersToDelete;  // [DeleteFolders]: relative folders
  std::vector<std::string> browserSignatures;  // [Browsers]: "folder part,program"
  // What reading left out, for the log.
  std::vector<std::string> notes;

  const char* EntryName(int entry) const {
    if (entry == kProgramSection) return "[program]";
    return entry >= 0 && entry < static_cast<int>(directories.size()) ? directories[entry].name : "";
  }
};

// What the script's text says: [program] and the numbered lists, the text kept for
// the folders. A product identity that cannot be used gives a status that says
// why, [program]'s other values, and no lists.
SetupPlan ParseSetupPlan(const std::string& scriptText);
// `plan` (from ParseSetupPlan) resolved against `folders`: the directory table, the
// default target and the file lines; the status says why a script cannot be
// installed. A plan refused already stays as it is.
SetupPlan ResolveSetupPlan(SetupPlan plan, const PlanFolders& folders);
// ParseSetupPlan of the file `scriptPath`; ScriptMissing when it cannot be read or
// is a bare name (which the profile reader would look for in the Windows folder).
SetupPlan ReadScriptPlan(const char* scriptPath);
// Both steps for the file `scriptPath`. A script that cannot be installed gives a
// plan whose status says why, with what was read until then.
SetupPlan ReadSetupPlan(const char* scriptPath, const PlanFolders& folders);

// Entries 1, 2, ... of a numbered list of `scriptPath`, up to the first empty one.
std::vector<std::string> ReadScriptList(const char* scriptPath, const char* section);

// The install log's name from [program] debuglog= of `scriptPath`, "PELT_install.log"
// when the script does not name one (or cannot be read); the log starts before the
// rest of the script is read.
std::string ScriptLogName(const char* scriptPath);

// Leading decimal number of a bytestocopy value, 0 when it has no digits.
long long ParseByteCount(const char* text);

// The checks of the script's values that need nothing but the value: the run and
// velox-medium judge a script by the same rules.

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

// The folder pattern and program name of a [Browsers] value ("fragment,program.exe",
// trimmed in place); false when the value is passed over (no comma, too long).
bool ScriptBrowserSignature(char* value, std::string& pattern, std::string& exeName);

// Why a [DeleteFolders] value may not be removed below `target` whatever the
// machine holds (no target, a backslash or drive in front, a wildcard, a "." or
// ".." component, too long a path), or nullptr with `fullPath` set.
const char* DeleteFolderValueRefusal(const std::string& target, const char* value, std::string& fullPath);

// Appends an entry (givenPath = path). False, and nothing added, when all slots are
// taken.
bool AddDirectoryEntry(SetupPlan& plan, const char* path, const char* name, unsigned char origin);
