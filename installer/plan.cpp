#include "plan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paths.h"
#include "script_text.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A [Browsers] pattern (with its two asterisks) and executable name each fit this.
const size_t kSignatureSize = 1000;

// Schemes of the web, of Windows and of the browsers themselves: a link of one of
// these must never reach an installed program.
const char* const kReservedSchemes[] = {
    "about",  "blob",   "callto",  "cdl",       "chrome",      "data",     "edge",   "feed",
    "file",   "ftp",    "gopher",  "http",      "https",       "irc",      "its",    "jar",
    "javascript", "ldap", "livescript", "local", "mailto",    "mhtml",    "mk",     "news",
    "nntp",   "res",    "resource", "search",   "shell",       "sip",      "sms",    "snews",
    "tel",    "telnet", "urn",     "vbscript",  "view-source", "ws",       "wss",    "xmpp",
};
const char* const kReservedPrefixes[] = {"ms-", "microsoft", "windows", "chrome-", "moz-", "edge-", "search-"};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsSchemeName(const std::string& scheme) {
  if (scheme.empty() || !IsLetter(scheme[0])) return false;
  for (char c : scheme) {
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsReserved(const std::string& scheme) {
  for (const char* reserved : kReservedSchemes) {
    if (_stricmp(scheme.c_str(), reserved) == 0) return true;
  }
  for (const char* prefix : kReservedPrefixes) {
    if (_strnicmp(scheme.c_str(), prefix, strlen(prefix)) == 0) return true;
  }
  return false;
}

// A bare file name: the line names a file the script installs, never a path.
bool IsFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

DirectoryResult Result(DirectoryResult::Code code, int entry = 0) { return DirectoryResult{code, entry}; }

// The value of a [directories] key as the folder it names: trailing and leading
// white space removed, and an asterisk in front (with the blanks after it) ignored.
std::string DirectoryValue(std::string value) {
  while (!value.empty() && IsWhite(value.back())) value.pop_back();
  size_t at = 0;
  while (at < value.size() && IsWhite(value[at])) ++at;
  if (at < value.size() && value[at] == '*') {
    ++at;
    while (at < value.size() && IsWhite(value[at])) ++at;
  }
  return value.substr(at);
}

// The label of disk 0 or 1 from [disks]: its first word, at most
// kDiskLabelLength characters. False when the disk is not listed.
bool ReadDiskLabel(const ScriptText& script, int disk, DiskGroup& group) {
  char key[2] = {static_cast<char>('1' + disk), '\0'};
  std::string value = script.Value("disks", key);
  size_t start = 0;
  while (start < value.size() && IsWhite(value[start])) ++start;
  if (start == value.size()) return false;
  size_t length = 0;
  while (start + length < value.size() && !IsWhite(value[start + length])) ++length;
  if (length > kDiskLabelLength) length = kDiskLabelLength;
  memcpy(group.label, value.data() + start, length);
  group.label[length] = '\0';
  return true;
}

DirectoryResult ReadFileSection(const ScriptText& script, const std::string& source, SetupPlan& plan, int disk,
                                int entry) {
  const DirectoryEntry& directory = plan.directories[entry];
  for (const std::string& line : script.List(directory.name)) {
    switch (AddFileLine(plan.disks.data(), source.c_str(), line.c_str(), disk, entry, directory.origin)) {
      case LineMalformed:
        return Result(DirectoryResult::InvalidSection, entry);
      case DiskGroupFull:
        return Result(DirectoryResult::TooMany);
      case LineTaken:
        break;
    }
  }
  return Result(DirectoryResult::Ok);
}

// The default target folder from entry 0 and [program] useProgramFiles.
std::string DefaultTarget(const ScriptText& script, const PlanFolders& folders, const char* first) {
  char target[MAX_PATH] = "";
  if (_stricmp(script.Value("program", "useProgramFiles").c_str(), "yes") == 0) {
    CopyText(target, sizeof target, folders.programFiles.c_str());
    if (target[0] == '\0') snprintf(target, sizeof target, "%s\\Program Files\\", folders.windowsDrive.c_str());
    JoinPath(target, sizeof target, target, first[0] == '\\' ? first + 1 : first, JoinCut::KeepStart);
    return target;
  }
  // The drive joined with "\" and the path as its folder part, which the join
  // ends with a backslash; a path beginning with one keeps both.
  snprintf(target, sizeof target, "%s\\%s", folders.windowsDrive.c_str(), first);
  AddBackslash(target);
  return target;
}

DirectoryResult ReadDirectories(const ScriptText& script, const PlanFolders& folders, SetupPlan& plan) {
  const std::vector<std::string> names = script.KeyNames("directories");
  if (names.empty() || names[0].empty()) return Result(DirectoryResult::NoDirectories);

  for (const std::string& keyName : names) {
    const char* name = keyName.c_str();
    // An empty name ends the reader's list.
    if (*name == '\0') break;
    if (static_cast<int>(plan.directories.size()) == kMaxScriptDirectories) return Result(DirectoryResult::TooMany);
    if (strlen(name) > kMaxDirectoryKeyLength) return Result(DirectoryResult::InvalidSection, kDirectoriesSection);
    std::string value = script.Value("directories", name);
    if (value.empty()) break;
    std::string folder = DirectoryValue(value);
    if (folder.size() >= MAX_PATH) return Result(DirectoryResult::InvalidSection, kDirectoriesSection);
    AddDirectoryEntry(plan, folder.c_str(), name, ScriptFolder);
  }
  // Entry 0 is the target folder itself even when the script leaves it empty.
  if (plan.directories.empty()) plan.directories.push_back(DirectoryEntry{});

  if (!AddDirectoryEntry(plan, folders.windows.c_str(), "windows", FixedFolder) ||
      !AddDirectoryEntry(plan, folders.system.c_str(), "system", FixedFolder) ||
      !AddDirectoryEntry(plan, folders.commonAppData.c_str(), "AllUsersAppData", FixedFolder)) {
    return Result(DirectoryResult::TooMany);
  }
  // Every plug-in folder of every browser gets the files of [plugins]. A folder
  // that finds the table full is left out rather than failing the whole install.
  for (const std::string& pluginFolder : folders.pluginFolders) {
    if (!AddDirectoryEntry(plan, pluginFolder.c_str(), "plugins", PluginFolder)) {
      plan.notes.push_back("Directory table is full; plug-in folder left out: " + pluginFolder);
    }
  }
  plan.defaultTarget = DefaultTarget(script, folders, plan.directories[0].path);

  for (int disk = 0; disk < kDiskCount; ++disk) {
    if (!ReadDiskLabel(script, disk, plan.disks[disk])) break;
    for (int entry = 0; entry < static_cast<int>(plan.directories.size()); ++entry) {
      DirectoryResult result = ReadFileSection(script, folders.source, plan, disk, entry);
      if (result.code != DirectoryResult::Ok) return result;
    }
  }
  return Result(DirectoryResult::Ok);
}

}  // namespace

UrlProtocolResult ParseUrlProtocolLine(const char* line, std::string& scheme, std::string& file) {
  std::string text = line ? line : "";
  size_t comma = text.find(',');
  scheme = Trimmed(text.substr(0, comma));
  file = comma == std::string::npos ? "" : Trimmed(text.substr(comma + 1));
  if (comma == std::string::npos || scheme.empty() || !IsFileName(file)) return UrlProtocolResult::Malformed;
  if (!IsSchemeName(scheme)) return UrlProtocolResult::BadScheme;
  if (IsReserved(scheme)) return UrlProtocolResult::ReservedScheme;
  return UrlProtocolResult::Registered;
}

bool ScriptBrowserSignature(char* value, std::string& pattern, std::string& exeName) {
  TrimTrailingWhite(value);
  StripLeadingChar(value, ' ');
  const char* comma = strchr(value, ',');
  // Without a comma the value names no executable.
  if (comma == nullptr) return false;
  pattern = "*" + std::string(value, static_cast<size_t>(comma - value)) + "*";
  exeName = comma + 1;
  return pattern.size() < kSignatureSize && exeName.size() < kSignatureSize;
}

const char* DeleteFolderValueRefusal(const std::string& target, const char* value, std::string& fullPath) {
  if (target.empty()) return "no target folder";
  if (IsSeparator(value[0])) return "starts with a backslash";
  std::string text = value;
  if (text.find(':') != std::string::npos) return "carries a drive";
  if (text.find_first_of("*?") != std::string::npos) return "holds a wildcard";

  // A component of dots (and the blanks Windows strips after them) climbs or stays put.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string component = text.substr(start, end - start);
    if (!component.empty() && component.find_first_not_of(". ") == std::string::npos &&
        component.find('.') != std::string::npos) {
      return "has a \".\" or \"..\" component";
    }
    start = end + 1;
  }

  fullPath = WithBackslash(target) + text;
  for (char& c : fullPath) {
    if (c == '/') c = '\\';
  }
  if (fullPath.size() > MAX_PATH - 1) return "path too long";
  return nullptr;
}

std::vector<std::string> ReadScriptList(const char* scriptPath, const char* section) {
  std::string text;
  ReadScriptFile(scriptPath, text);
  return ScriptText(text).List(section);
}

bool AddDirectoryEntry(SetupPlan& plan, const char* path, const char* name, unsigned char origin) {
  if (plan.directories.size() >= static_cast<size_t>(kDirectorySlots)) return false;
  DirectoryEntry entry = {};
  CopyText(entry.path, sizeof entry.path, path);
  CopyText(entry.givenPath, sizeof entry.givenPath, path);
  CopyText(entry.name, sizeof entry.name, name);
  entry.inUse = entry.path[0] != '\0';
  entry.origin = origin;
  plan.directories.push_back(entry);
  return true;
}

ProductIdentity BuiltInIdentity() {
  ProductIdentity identity;
  identity.key = "KVQ on the Web BRISK";
  identity.displayName = identity.key;
  return identity;
}

const char* ProductIdRefusal(const std::string& id) {
  if (id.empty()) return "is empty";
  if (id.size() > 64) return "is longer than 64 characters";
  for (char c : id) {
    // Printable ASCII only: the id names a registry key and a file alike.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
      return "holds a character that is not printable ASCII";
    }
    if (strchr("\\/:*?\"<>|", c) != nullptr) return "holds one of \\ / : * ? \" < > |";
  }
  const char first = id.front();
  const char last = id.back();
  if (first == ' ' || first == '.' || last == ' ' || last == '.') return "begins or ends with a blank or a dot";
  return nullptr;
}

ProductIdentity ScriptProductIdentity(const char* scriptPath, std::string* refusal) {
  if (scriptPath == nullptr) return BuiltInIdentity();
  std::string text;
  ReadScriptFile(scriptPath, text);
  return ScriptProductIdentity(ScriptText(text), refusal);
}

ProductIdentity ScriptProductIdentity(const ScriptText& script, std::string* refusal) {
  const ProductIdentity builtIn = BuiltInIdentity();
  const std::string id = script.Value("program", "productid");
  const std::string name = script.Value("program", "displayname");
  if (id.empty() && name.empty()) return builtIn;
  ProductIdentity identity;
  identity.builtIn = false;
  identity.key = id.empty() ? name : id;
  identity.displayName = name.empty() ? id : name;
  // The key is named by productid= when it is given, else by displayname=.
  std::string named = !id.empty() ? "productid=" + id : "displayname=" + name;
  const char* why = ProductIdRefusal(identity.key);
  // The display name shows in the list of programs: a caption's length.
  if (why == nullptr && identity.displayName.size() > 99) {
    why = "is longer than 99 characters";
    named = "displayname=" + name;
  }
  if (why != nullptr) {
    if (refusal != nullptr) *refusal = "[program] " + named + " " + why;
    return builtIn;
  }
  return identity;
}

SetupPlan ParseSetupPlan(const std::string& scriptText) {
  SetupPlan plan;
  plan.disks.resize(kDiskCount);
  plan.script = ScriptText(scriptText);
  const ScriptText& script = plan.script;
  plan.title = script.Value("program", "title");
  plan.mainTitle = script.Value("program", "main");
  plan.version = script.Value("program", "version");
  plan.publisher = script.Value("program", "publisher");
  plan.settingsFileName = script.Value("program", "inifile");
  plan.uninstall = _stricmp(script.Value("program", "uninstall").c_str(), "yes") == 0;
  std::string bytes = script.Value("program", "bytestocopy");
  if (!bytes.empty()) plan.bytesToCopy = ParseByteCount(bytes.c_str());
  // The start-up takes the values above from a refused script too; it shows the
  // refusal with them.
  std::string refusal;
  plan.identity = ScriptProductIdentity(script, &refusal);
  if (!refusal.empty()) {
    plan.notes.push_back(refusal);
    plan.status = Result(DirectoryResult::InvalidSection, kProgramSection);
    return plan;
  }

  plan.registrations = script.List("register");
  plan.filesToRecord = script.List("FilesToRecord");
  plan.linkSchemes = script.List("UrlProtocols");
  plan.foldersToDelete = script.List("DeleteFolders");
  plan.browserSignatures = script.List("Browsers");
  return plan;
}

SetupPlan ResolveSetupPlan(SetupPlan plan, const PlanFolders& folders) {
  if (!IsFolder(folders.source.c_str())) {
    plan.status = Result(DirectoryResult::ScriptMissing);
    return plan;
  }
  if (plan.status.code != DirectoryResult::Ok) return plan;
  plan.status = ReadDirectories(plan.script, folders, plan);
  return plan;
}

SetupPlan ReadScriptPlan(const char* scriptPath) {
  std::string text;
  // A bare name would be looked for in the Windows folder by the profile reader.
  if (scriptPath == nullptr || strpbrk(scriptPath, "\\/") == nullptr || !FileExists(scriptPath) ||
      !ReadScriptFile(scriptPath, text)) {
    SetupPlan plan;
    plan.disks.resize(kDiskCount);
    plan.status = Result(DirectoryResult::ScriptMissing);
    return plan;
  }
  return ParseSetupPlan(text);
}

SetupPlan ReadSetupPlan(const char* scriptPath, const PlanFolders& folders) {
  SetupPlan plan = ReadScriptPlan(scriptPath);
  if (plan.status.code == DirectoryResult::ScriptMissing) return plan;
  return ResolveSetupPlan(std::move(plan), folders);
}

long long ParseByteCount(const char* text) { return strtoll(text, nullptr, 10); }

std::string ScriptLogName(const char* scriptPath) {
  std::string text;
  ReadScriptFile(scriptPath, text);
  return ScriptText(text).Value("program", "debuglog", "PELT_install.log");
}
