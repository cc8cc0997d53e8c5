#include "removal_plan.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "handles.h"
#include "paths.h"
#include "permissions.h"
#include "plan.h"
#include "protected_folders.h"
#include "record.h"
#include "syslib.h"
#include "trust.h"

namespace {

// Larger than any record an install of the product's limits writes.
constexpr LONGLONG kMaxRecordBytes = 16 << 20;

struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};

// The record's text as the profile functions read it: sections and keys without
// case, blanks around keys and values dropped, a value in double quotes taken
// without them, and the first line of a key the one that counts.
using RecordSection = std::map<std::string, std::string, NoCase>;
using RecordText = std::map<std::string, RecordSection, NoCase>;

std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

RecordText ParseRecord(const std::string& text) {
  RecordText record;
  RecordSection* section = nullptr;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = TrimBlanks(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = &record[TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1))];
      continue;
    }
    size_t equals = line.find('=');
    if (section == nullptr || equals == std::string::npos) continue;
    std::string value = TrimBlanks(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    section->emplace(TrimBlanks(line.substr(0, equals)), value);
  }
  return record;
}

// Entries "1", "2", ... up to the first one missing or empty, as every reader of a
// numbered list of the record reads them.
std::vector<std::pair<int, std::string>> NumberedList(const RecordText& record, const char* name) {
  std::vector<std::pair<int, std::string>> list;
  auto section = record.find(name);
  if (section == record.end()) return list;
  for (int number = 1;; ++number) {
    auto entry = section->second.find(std::to_string(number));
    if (entry == section->second.end() || entry->second.empty()) break;
    list.emplace_back(number, entry->second);
  }
  return list;
}

std::string Value(const RecordText& record, const char* section, const char* key) {
  auto found = record.find(section);
  if (found == record.end()) return std::string();
  auto entry = found->second.find(key);
  return entry == found->second.end() ? std::string() : entry->second;
}

// The record's bytes, read through a handle of the name itself that is the plain
// file the trust check looked at, and that no one may write while it is read.
bool ReadRecordFile(const std::string& path, const FileIdentity& judged, std::string& text) {
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file || !GetFileInformationByHandle(file.get(), &information)) return false;
  if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (information.nNumberOfLinks != 1) return false;
  FileIdentity identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow,
                           true};
  if (!SameIdentity(identity, judged)) return false;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxRecordBytes) return false;
  text.assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  return text.empty() || (ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr) &&
                          got == text.size());
}

FileIdentity FolderIdentity(const std::string& folder) {
  FileIdentity identity;
  UniqueFile handle(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (handle && GetFileInformationByHandle(handle.get(), &information)) {
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow, true};
  }
  return identity;
}

std::string WithoutBackslash(std::string folder) {
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// The machine's folders the record's paths are judged against.
struct MachineFolders {
  std::string windows;        // with a backslash; empty when unknown
  std::string system;
  std::string commonAppData;
};

MachineFolders AskMachineFolders() {
  MachineFolders folders;
  char path[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(path, sizeof path);
  if (length > 0 && length < sizeof path) folders.windows = WithBackslash(path);
  length = GetSystemDirectoryA(path, sizeof path);
  if (length > 0 && length < sizeof path) folders.system = WithBackslash(path);
  GetShellFolder(CSIDL_COMMON_APPDATA, path);
  folders.commonAppData = WithBackslash(path);
  return folders;
}

// The checks of one plan, with what they need; each returns the refusal or empty.
class RecordJudge {
 public:
  RecordJudge(RemovalPlan& plan, const MachineFolders& machine) : plan_(plan), machine_(machine) {}

  std::string Path(const char* what, const std::string& path) const {
    if (const char* refusal = PathSpellingRefusal(path)) return Say(what, path, refusal);
    if (!machine_.windows.empty() && (LiesIn(path, machine_.windows) ||
                                      _stricmp(WithBackslash(path).c_str(), machine_.windows.c_str()) == 0)) {
      return Say(what, path, "lies in the Windows folder");
    }
    return std::string();
  }

  // A folder made for the install folder: the folder itself, one below it, or one
  // on the way to it; or a plug-in folder. Never one that holds a user's folders.
  std::string CreatedFolder(const char* what, const std::string& folder) const {
    std::string refusal = Path(what, folder);
    if (!refusal.empty()) return refusal;
    bool ours = SameFolder(folder, plan_.installFolder) || LiesIn(folder, plan_.installFolder) ||
                LiesIn(plan_.installFolder, WithBackslash(folder));
    for (const std::string& plugins : plan_.pluginFolders) ours = ours || SameFolder(folder, plugins);
    if (!ours) return Say(what, folder, "is neither the install folder, nor on the way to it or below it");
    if (HoldsProtectedFolder(folder.c_str())) return Say(what, folder, "is or holds a protected folder");
    return std::string();
  }

  // The installer's plug-in folders are all called Plugins, below a browser's folder.
  std::string PluginFolder(const char* what, const std::string& folder) const {
    std::string refusal = Path(what, folder);
    if (!refusal.empty()) return refusal;
    std::string name = WithoutBackslash(folder);
    if (_stricmp(FileNameOf(name.c_str()), "Plugins") != 0) return Say(what, folder, "is no Plugins folder");
    if (HoldsProtectedFolder(folder.c_str())) return Say(what, folder, "is or holds a protected folder");
    return std::string();
  }

  // A file this install wrote: below the install folder, or directly in a plug-in
  // folder it filled or in the all-users application-data folder.
  std::string File(const char* what, const std::string& path) const {
    std::string refusal = Path(what, path);
    if (!refusal.empty()) return refusal;
    if (path.back() == '\\') return Say(what, path, "is no file name");
    if (LiesIn(path, plan_.installFolder)) return std::string();
    for (const std::string& plugins : plan_.pluginFolders) {
      if (LiesIn(path, plugins, true)) return std::string();
    }
    if (!machine_.commonAppData.empty() && LiesIn(path, machine_.commonAppData, true)) return std::string();
    return Say(what, path, "lies outside the folders this install made");
  }

 private:
  static bool SameFolder(const std::string& a, const std::string& b) {
    return _stricmp(WithBackslash(a).c_str(), WithBackslash(b).c_str()) == 0;
  }
  static std::string Say(const char* what, const std::string& path, const char* why) {
    return std::string(what) + " " + path + " " + why;
  }

  RemovalPlan& plan_;
  const MachineFolders& machine_;
};

// The trust of the install folder and of the record, before a byte of it is read.
std::string TrustRefusal(const std::string& folder, const std::string& recordPath, FileIdentity& recordIdentity) {
  SettingsFileFacts folderFacts = SettingsFileAnswers(WithoutBackslash(folder).c_str());
  if (!folderFacts.exists || !folderFacts.folder) return "the install folder " + folder + " does not exist";
  if (const char* refusal = SettingsFileRefusal(folderFacts, true)) {
    return "the install folder " + folder + " cannot be trusted: " + refusal;
  }
  if (IsProtectedFolder(folder.c_str())) return "the install folder " + folder + " is a drive root or special folder";
  SettingsFileFacts recordFacts = SettingsFileAnswers(recordPath.c_str());
  if (!recordFacts.exists) return "there is no installation record " + recordPath;
  if (recordFacts.folder) return "the installation record " + recordPath + " is a folder";
  if (const char* refusal = SettingsFileRefusal(recordFacts, true)) {
    return "the installation record " + recordPath + " cannot be trusted: " + refusal;
  }
  recordIdentity = recordFacts.identity;
  return std::string();
}

std::string ReadFiles(const RecordText& record, const RecordJudge& judge, RemovalPlan& plan) {
  auto states = record.find(kFileStatesSection);
  for (const auto& entry : NumberedList(record, "Files")) {
    std::string refusal = judge.File("[Files] entry", entry.second);
    if (!refusal.empty()) return refusal;
    InstalledFile file;
    file.path = entry.second;
    if (states != record.end()) {
      auto state = states->second.find(std::to_string(entry.first));
      file.stateKnown = state != states->second.end() &&
                        ParseFileState(state->second.c_str(), &file.size, &file.lastWrite);
    }
    plan.files.push_back(file);
  }
  return std::string();
}

bool IsInstalledFile(const RemovalPlan& plan, const std::string& path) {
  for (const InstalledFile& file : plan.files) {
    if (_stricmp(file.path.c_str(), path.c_str()) == 0) return true;
  }
  return false;
}

std::string ReadLibraries(const RecordText& record, const MachineFolders& machine, RemovalPlan& plan) {
  for (const auto& entry : NumberedList(record, "RegisteredDLLs")) {
    if (IsInstalledFile(plan, entry.second)) {
      plan.libraries.push_back(entry.second);
    } else if (!machine.system.empty() && PathSpellingRefusal(entry.second) == nullptr &&
               LiesIn(entry.second, machine.system, true)) {
      // The install registers a library it copied into the system folder, where it
      // replaces no file and records none: shared with other programs, it stays.
      plan.systemLibraries.push_back(entry.second);
    } else {
      return "[RegisteredDLLs] entry " + entry.second + " is no file this install copied";
    }
  }
  return std::string();
}

std::string ReadSettings(const RecordText& record, const RecordJudge& judge, const MachineFolders& machine,
                         RemovalPlan& plan) {
  auto entries = record.find(kSettingsEntriesSection);
  bool anyEntry = entries != record.end() && !entries->second.empty();
  plan.settingsFile = Value(record, kSettingsFileSection, "path");
  if (plan.settingsFile.empty()) {
    return anyEntry ? std::string("[SettingsEntries] without the settings file they were written to") : "";
  }
  std::string refusal = judge.Path("the shared settings file", plan.settingsFile);
  if (!refusal.empty()) return refusal;
  if (machine.commonAppData.empty() || !LiesIn(plan.settingsFile, machine.commonAppData, true)) {
    return "the shared settings file " + plan.settingsFile + " lies outside the all-users application-data folder";
  }
  if (!anyEntry) return std::string();
  for (const auto& entry : entries->second) {
    if (entry.first.find_first_of("\\/:*?\"<>|") != std::string::npos) {
      return "[SettingsEntries] " + entry.first + " is no file name";
    }
    refusal = judge.File("[SettingsEntries] value", entry.second);
    if (!refusal.empty()) return refusal;
    plan.settingsEntries.emplace_back(entry.first, entry.second);
  }
  return std::string();
}

std::string ReadLinkSchemes(const RecordText& record, RemovalPlan& plan) {
  for (const auto& entry : NumberedList(record, kLinkSchemesSection)) {
    // The install's own rule for a scheme it may register; a key name that breaks
    // it could lead anywhere in the classes.
    std::string scheme, file;
    if (ParseUrlProtocolLine((entry.second + ",file").c_str(), scheme, file) != UrlProtocolResult::Registered ||
        scheme != entry.second) {
      return "[LinkSchemes] entry " + entry.second + " is no scheme this install may register";
    }
    plan.linkSchemes.push_back(scheme);
  }
  return std::string();
}

std::string ReadFolders(const RecordText& record, const RecordJudge& judge, RemovalPlan& plan) {
  for (const auto& entry : NumberedList(record, kPluginFoldersSection)) {
    std::string refusal = judge.PluginFolder("[PluginFolders] entry", entry.second);
    if (!refusal.empty()) return refusal;
    plan.pluginFolders.push_back(WithBackslash(entry.second));
  }
  for (const auto& entry : NumberedList(record, kCreatedFoldersSection)) {
    std::string refusal = judge.CreatedFolder("[CreatedFolders] entry", entry.second);
    if (!refusal.empty()) return refusal;
    plan.createdFolders.push_back(WithBackslash(entry.second));
  }
  // The script's folders lie in the install folder; the first entry is that folder.
  for (const auto& entry : NumberedList(record, "Directories")) {
    if (entry.first == 1) continue;
    std::string refusal = judge.Path("[Directories] entry", entry.second);
    if (refusal.empty() && !LiesIn(WithBackslash(entry.second), plan.installFolder)) {
      refusal = "[Directories] entry " + entry.second + " lies outside the install folder";
    }
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, WithoutBackslash(path).find_last_of('\\') + 1);
}

// The whole way to every path the removal acts on by name, judged by the trust
// rule: the install folder and what lies below it as folders the product owns,
// every folder above them (and a plug-in or the all-users folder) as a folder
// above. A folder another account could rename or fill would let the names lead
// elsewhere, at once or when a removal at restart runs. A library is run to
// unregister it, so the file itself is judged too. What is not there is not acted
// on, and passes.
std::string ChainRefusal(const RemovalPlan& plan) {
  std::set<std::string, NoCase> judged;
  trust::HeldPath held;
  auto folder = [&](const char* what, const std::string& path, const std::string& folderPath) -> std::string {
    if (!judged.insert(folderPath).second) return std::string();
    const bool inInstall =
        LiesIn(folderPath, plan.installFolder) || _stricmp(folderPath.c_str(), plan.installFolder.c_str()) == 0;
    const std::string owned = inInstall ? plan.installFolder : std::string();
    if (trust::OpenTrustedFolder(folderPath, owned, held) == trust::FileTrust::Refused) {
      return std::string(what) + " " + path + " cannot be trusted: " + held.why();
    }
    return std::string();
  };
  for (const InstalledFile& file : plan.files) {
    std::string refusal = folder("[Files] entry", file.path, FolderOf(file.path));
    if (!refusal.empty()) return refusal;
  }
  for (const std::string& library : plan.libraries) {
    if (trust::OpenTrustedPath(library, plan.installFolder, held) == trust::FileTrust::Refused) {
      return "[RegisteredDLLs] entry " + library + " cannot be trusted: " + held.why();
    }
  }
  if (plan.settingsEntries.empty()) return std::string();
  return folder("the shared settings file", plan.settingsFile, FolderOf(plan.settingsFile));
  return std::string();
}

}  // namespace

const char* PathSpellingRefusal(const std::string& path) {
  if (path.size() >= MAX_PATH) return "is too long";
  if (path.size() < 3 || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
      path[1] != ':' || path[2] != '\\') {
    return "is no full local path";
  }
  for (size_t at = 2; at < path.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(path[at]);
    if (c < 32 || strchr("/:*?\"<>|", c) != nullptr) return "holds a character no file name has";
  }
  // Every component a plain name: none empty, none of dots, none ending in a dot or
  // blank (Windows drops those, so the text would not say what it names).
  size_t start = 3;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (component.empty()) return "has an empty component";
    if (component.find_first_not_of('.') == std::string::npos) return "has a \".\" or \"..\" component";
    if (component.back() == '.' || component.back() == ' ') return "has a component ending in a dot or blank";
    start = end + 1;
  }
  return nullptr;
}

bool LiesIn(const std::string& path, const std::string& folder, bool directly) {
  if (folder.empty() || folder.back() != '\\' || path.size() <= folder.size()) return false;
  if (_strnicmp(path.c_str(), folder.c_str(), folder.size()) != 0) return false;
  if (!directly) return true;
  size_t inner = path.find('\\', folder.size());
  return inner == std::string::npos || inner == path.size() - 1;
}

namespace {

// The plan, or a refusal with what was read until then.
std::string FillRemovalPlan(const char* installFolder, RemovalPlan& plan) {
  std::string folder = WithBackslash(installFolder != nullptr ? installFolder : "");
  if (const char* refusal = PathSpellingRefusal(folder)) return "the install folder " + folder + " " + refusal;
  std::string recordPath = folder + kInstallRecordName;
  FileIdentity recordIdentity;
  std::string refusal = TrustRefusal(folder, recordPath, recordIdentity);
  if (!refusal.empty()) return refusal;

  // The record and the whole way to it, held while it is read.
  trust::HeldPath recordChain;
  if (trust::OpenTrustedPath(recordPath, folder, recordChain) != trust::FileTrust::Trusted) {
    return "the installation record " + recordPath + " cannot be trusted: " + recordChain.why();
  }
  std::string text;
  if (!ReadRecordFile(recordPath, recordIdentity, text)) {
    return "the installation record " + recordPath + " cannot be read as the file that was checked";
  }
  recordChain.reset();
  RecordText record = ParseRecord(text);
  plan.recordPath = recordPath;
  plan.title = Value(record, "Program", "title");
  plan.productId = Value(record, "Program", "productid");

  // The record's own spelling of the folder is what its paths begin with.
  std::string recorded = WithBackslash(Value(record, "Directories", "1"));
  if (recorded.empty() || PathSpellingRefusal(recorded) != nullptr ||
      (_stricmp(recorded.c_str(), folder.c_str()) != 0 &&
       !SameIdentity(FolderIdentity(WithoutBackslash(recorded)), FolderIdentity(WithoutBackslash(folder))))) {
    return "the installation record " + recordPath + " was not written for " + folder;
  }
  plan.installFolder = recorded;

  MachineFolders machine = AskMachineFolders();
  RecordJudge judge(plan, machine);
  refusal = ReadFolders(record, judge, plan);
  if (refusal.empty()) refusal = ReadFiles(record, judge, plan);
  if (refusal.empty()) refusal = ReadLibraries(record, machine, plan);
  if (refusal.empty()) refusal = ReadSettings(record, judge, machine, plan);
  if (refusal.empty()) refusal = ReadLinkSchemes(record, plan);
  if (refusal.empty()) refusal = ChainRefusal(plan);
  return refusal;
}

}  // namespace

RemovalPlan ReadRemovalPlan(const char* installFolder) {
  RemovalPlan plan;
  std::string refusal = FillRemovalPlan(installFolder, plan);
  if (refusal.empty()) return plan;
  // A refused record names nothing that anyone may act on.
  RemovalPlan refused;
  refused.refusal = refusal;
  return refused;
}
