#include "medium.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "browsers.h"
#include "context.h"
#include "copy.h"
#include "directories.h"
#include "file_table.h"
#include "folder_removal.h"
#include "handles.h"
#include "paths.h"
#include "resource.h"
#include "script.h"
#include "startup.h"
#include "syslib.h"
#include "texts.h"
#include "url_protocols.h"

namespace {

// The installer reads [plugins] once per plug-in folder of every browser it finds;
// the check reads it once, for one folder that stands for them all.
const char kPluginFolderStandIn[] = "C:\\Browser\\plugins\\";

// Sections that the installer reads whatever [directories] says.
const char* const kFixedSections[] = {"program", "directories", "disks",   "DeleteFolders", "register",
                                      "FilesToRecord", "Browsers", "windows", "system",
                                      "AllUsersAppData", "plugins", "UrlProtocols"};
// Numbered lists other than the file sections.
const char* const kListSections[] = {"DeleteFolders", "register", "FilesToRecord", "Browsers", "UrlProtocols"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[kScratchSize + 512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

struct LessNoCase {
  bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};
using NameSet = std::set<std::string, LessNoCase>;

// What the user is shown for the installer's text `id`, followed by `extra`.
std::string UserSees(int id, const std::string& extra) {
  return "the user sees \"" + std::string(LoadText(id)) + extra + "\" and nothing is installed";
}

// The keys of a section in file order, as the installer's reader lists them.
std::vector<std::string> KeyNames(const char* section) {
  std::vector<char> buffer(65536, '\0');
  ReadScriptKeyNames(section, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::vector<std::string> names;
  for (const char* name = buffer.data(); *name != '\0'; name += strlen(name) + 1) names.push_back(name);
  return names;
}

std::vector<std::string> SectionNames() {
  std::vector<char> buffer(65536, '\0');
  GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), Context.SetupScriptPath);
  std::vector<std::string> names;
  for (const char* name = buffer.data(); *name != '\0'; name += strlen(name) + 1) names.push_back(name);
  return names;
}

// The number of entries of a numbered list the installer reads.
int ListLength(const char* section) {
  std::vector<char> value(kScratchSize);
  int number = 1;
  while (ReadScriptListEntry(section, number, value.data(), static_cast<DWORD>(value.size())) > 0) ++number;
  return number - 1;
}

int RecordCount(int disk) {
  int count = 0;
  while (count < kRecordsPerDisk && FileTable[disk].records[count].sourcePattern[0] != '\0') ++count;
  return count;
}

// Where a file line stands in the script.
struct LineOrigin {
  std::string section;
  int key = 0;
  std::string line;
  bool operator<(const LineOrigin& other) const {
    int bySection = _stricmp(section.c_str(), other.section.c_str());
    return bySection != 0 ? bySection < 0 : key < other.key;
  }
};

std::string Where(const LineOrigin& origin) {
  return Format("[%s] %d: \"%s\"", origin.section.c_str(), origin.key, origin.line.c_str());
}

class Checker {
 public:
  explicit Checker(MediumReport& report) : report_(report) {}

  bool Prepare(const std::string& folder);
  void CheckProgram();
  bool CheckDirectories();
  bool WalkFileLines();
  void CheckFiles();
  void CheckNumberedLists();
  void CheckDeleteFolders();
  void CheckBrowsers();
  void CheckFilesToRecord();
  void CheckUrlProtocols();
  void CheckSections();
  void CheckBytesToCopy();

 private:
  void Error(const std::string& text) { report_.findings.push_back({true, text}); }
  void Warning(const std::string& text) { report_.findings.push_back({false, text}); }
  bool ProbeSecondDisk(const char* line);

  MediumReport& report_;
  int disks_ = 0;
  std::map<std::pair<int, int>, LineOrigin> recordOrigins_;  // (disk, slot)
  std::set<LineOrigin> linesSeen_, linesTaken_, linesReported_;
  NameSet installedNames_;
  NameSet fileSections_;
  bool tableComplete_ = false;
};

bool Checker::Prepare(const std::string& folder) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  if (folder.empty() || length == 0 || length >= sizeof full || !IsFolder(full)) {
    Error(Format("%s: not a folder that can be read", folder.c_str()));
    return false;
  }
  RemoveTrailingBackslashes(full);
  // The installer's own start-up: the medium is the folder of its setup.exe.
  Context = InstallContext{};
  Context.Instance = GetModuleHandleA(nullptr);
  std::string program = std::string(full) + "\\setup.exe";
  InitializePaths(program.c_str(), "");
  GetShellFolder(CSIDL_COMMON_APPDATA, Context.CommonAppDataFolder);
  AddBackslash(Context.CommonAppDataFolder);
  report_.scriptPath = Context.SetupScriptPath;

  UniqueFile script(CreateFileA(Context.SetupScriptPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!script) {
    Error(Format("%s: cannot be read; %s", Context.SetupScriptPath, UserSees(IDS_SCRIPT_MISSING, "").c_str()));
    return false;
  }

  BrowserList.clear();
  BrowserList.push_back(BrowserRecord{"C:\\Browser\\", BrowserUnknown, {kPluginFolderStandIn}});
  return true;
}

void Checker::CheckProgram() {
  char title[kCaptionSize];
  if (ReadScriptValue("program", "title", title, sizeof title) == 0) {
    Error("[program] title: missing; the dialog and its messages show no product name");
  }
}

// False when the installer would stop before it reads any file line.
bool Checker::CheckDirectories() {
  DirectoryResult result = BuildDirectoryTable();
  const std::vector<std::string> names = KeyNames("directories");
  for (const std::string& name : names) fileSections_.insert(name);
  switch (result.code) {
    case DirectoryResult::ScriptMissing:
      Error(Format("%s: cannot be read; %s", Context.SetupScriptPath, UserSees(IDS_SCRIPT_MISSING, "").c_str()));
      report_.readable = false;
      return false;
    case DirectoryResult::NoDirectories:
      Error("[directories]: missing or without keys; " + UserSees(IDS_INVALID_SECTION, "[directories]"));
      return false;
    case DirectoryResult::TooMany:
      if (DirectoryCount >= kMaxScriptDirectories && static_cast<int>(names.size()) > kMaxScriptDirectories) {
        Error(Format("[directories] %s: more than %d directories; ", names[kMaxScriptDirectories].c_str(),
                     kMaxScriptDirectories) +
              UserSees(IDS_TOO_MANY_FILES, ""));
        return false;
      }
      break;
    case DirectoryResult::InvalidSection:
      if (result.entry == kDirectoriesSection) {
        Error(Format("[directories]: a key longer than %d characters or a folder longer than %d; ",
                     kMaxDirectoryKeyLength, MAX_PATH - 1) +
              UserSees(IDS_INVALID_SECTION, "[directories]"));
        return false;
      }
      break;
    case DirectoryResult::Ok:
      break;
  }
  tableComplete_ = result.code == DirectoryResult::Ok;

  // The installer takes [directories] keys until the first empty one.
  std::vector<char> value(kScratchSize);
  const std::string* stop = nullptr;
  for (const std::string& name : names) {
    if (stop != nullptr) {
      Error(Format("[directories] %s: never read: the list of directories ends at the empty key %s", name.c_str(),
                   stop->c_str()));
    } else if (ReadScriptValue("directories", name.c_str(), value.data(), static_cast<DWORD>(value.size())) == 0) {
      stop = &name;
    }
  }

  for (int entry = 0; entry < DirectoryCount; ++entry) {
    const DirectoryEntry& directory = DirectoryTable[entry];
    if (directory.origin != ScriptFolder || directory.name[0] == '\0') continue;
    if (ReadScriptListEntry(directory.name, 1, value.data(), static_cast<DWORD>(value.size())) == 0) {
      Error(Format("[directories] %s: no section [%s] with a key 1 lists its files; the folder %s is made empty",
                     directory.name, directory.name,
                     entry == 0 ? "(the target folder)" : directory.givenPath));
    }
  }
  return true;
}

// Whether `line`, not taken while disk 2 is not listed, would be taken by disk 2's pass.
bool Checker::ProbeSecondDisk(const char* line) {
  auto saved = std::make_unique<DiskGroup>(FileTable[1]);
  int before = RecordCount(1);
  AddFileLine(line, 1, 0, ScriptFolder);
  bool taken = RecordCount(1) > before;
  FileTable[1] = *saved;
  return taken;
}

// Reads every file line in the installer's order, through the installer's parser,
// and keeps where each record came from. Unlike the installer it goes on after a
// refused line, so that every such line is named.
bool Checker::WalkFileLines() {
  ClearFileTable();
  std::vector<char> line(kScratchSize);
  bool groupFullReported[kDiskCount] = {};
  for (int disk = 0; disk < kDiskCount; ++disk) {
    if (!ReadDiskLabel(disk)) break;
    disks_ = disk + 1;
    for (int entry = 0; entry < DirectoryCount; ++entry) {
      const DirectoryEntry& directory = DirectoryTable[entry];
      if (directory.name[0] == '\0') continue;
      for (int number = 1;
           ReadScriptListEntry(directory.name, number, line.data(), static_cast<DWORD>(line.size())) > 0; ++number) {
        LineOrigin origin{directory.name, number, line.data()};
        linesSeen_.insert(origin);
        int before = RecordCount(disk);
        int result = AddFileLine(line.data(), disk, entry, directory.origin);
        if (result == LineMalformed) {
          if (linesReported_.insert(origin).second) {
            Error(Where(origin) +
                  " is refused: a file line is flags, the disk number, a colon and a file name of at most " +
                  Format("%d characters; ", kMaxFileNameLength) +
                  UserSees(IDS_INVALID_SECTION, directory.name));
          }
        } else if (result == DiskGroupFull) {
          linesReported_.insert(origin);
          if (!groupFullReported[disk]) {
            groupFullReported[disk] = true;
            Error(Where(origin) + Format(": disk %d already has %d files; ", disk + 1, kRecordsPerDisk) +
                  UserSees(IDS_TOO_MANY_FILES, ""));
          }
        } else if (RecordCount(disk) > before) {
          recordOrigins_[{disk, before}] = origin;
          linesTaken_.insert(origin);
        }
      }
    }
  }
  if (disks_ == 0) {
    Error("[disks] 1: missing or empty; the installer copies no file at all");
    return false;
  }
  for (const LineOrigin& origin : linesSeen_) {
    if (linesTaken_.count(origin) > 0 || linesReported_.count(origin) > 0) continue;
    if (disks_ < 2 && ProbeSecondDisk(origin.line.c_str())) {
      Error(Where(origin) + ": a line of disk 2, which [disks] does not list; never installed");
    } else {
      Error(Where(origin) + ": names no file, or a disk other than 1 and 2; never installed");
    }
  }
  return true;
}

// Every record's files, found as the copy engine finds them; the total counts each
// file as often as the installer copies it, [plugins] once.
void Checker::CheckFiles() {
  for (int disk = 0; disk < disks_; ++disk) {
    for (int slot = 0; slot < RecordCount(disk); ++slot) {
      const FileRecord& record = FileTable[disk].records[slot];
      const LineOrigin& origin = recordOrigins_[{disk, slot}];
      if (!record.selected) {
        Warning(Where(origin) +
                ": marked as an optional component ('!' or '+'), which the installer never selects; never copied");
        continue;
      }
      bool found = false;
      bool outside = false;
      char match[MAX_PATH];
      for (bool more = NextSourceMatch(record.sourcePattern, true, match); more;
           more = NextSourceMatch(record.sourcePattern, false, match)) {
        found = true;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(match, GetFileExInfoStandard, &data)) {
          report_.total += (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        installedNames_.insert(FileNameOf(match));
        size_t folderLength = strlen(Context.SourceFolder);
        if (_strnicmp(match, Context.SourceFolder, folderLength) != 0 || match[folderLength] != '\\') outside = true;
      }
      if (!found) {
        Error(Where(origin) + ": no file on the medium matches " + record.sourcePattern +
              "; the installer passes over the line without a word");
      } else if (outside) {
        Warning(Where(origin) + ": takes its file from outside the medium (" + record.sourcePattern +
                "); every customer's machine must have it there");
      }
    }
  }
}

void Checker::CheckNumberedLists() {
  NameSet lists = fileSections_;
  for (int entry = 0; entry < DirectoryCount; ++entry) {
    if (DirectoryTable[entry].name[0] != '\0') lists.insert(DirectoryTable[entry].name);
  }
  for (const char* section : kListSections) lists.insert(section);
  for (const std::string& section : lists) {
    int length = ListLength(section.c_str());
    for (const std::string& key : KeyNames(section.c_str())) {
      bool read = false;
      for (int number = 1; number <= length && !read; ++number) read = key == std::to_string(number);
      if (read) continue;
      Error(Format("[%s] %s: never read: the list is read from key 1 up and ends at key %d, which is missing "
                   "or empty",
                   section.c_str(), key.c_str(), length + 1));
    }
  }
}

void Checker::CheckDeleteFolders() {
  std::vector<char> value(kScratchSize);
  for (int number = 1;
       ReadScriptListEntry("DeleteFolders", number, value.data(), static_cast<DWORD>(value.size())) > 0; ++number) {
    std::string fullPath;
    const char* refusal = CheckDeleteFolderValue(value.data(), fullPath);
    if (refusal != nullptr) {
      Error(Format("[DeleteFolders] %d: \"%s\" is refused (%s); the installer removes nothing for it and notes "
                   "that in its log",
                   number, value.data(), refusal));
    }
  }
}

void Checker::CheckBrowsers() {
  std::vector<char> value(kScratchSize);
  for (int number = 1; ReadScriptListEntry("Browsers", number, value.data(), static_cast<DWORD>(value.size())) > 0;
       ++number) {
    std::string given = value.data();
    std::string pattern, exeName;
    if (ScriptBrowserSignature(value.data(), pattern, exeName)) continue;
    Error(Format("[Browsers] %d: \"%s\" is passed over: a browser signature is a folder-name fragment, a comma "
                 "and the program's name, each under 1000 characters",
                 number, given.c_str()));
  }
}

void Checker::CheckFilesToRecord() {
  std::vector<char> value(kScratchSize);
  for (int number = 1;
       ReadScriptListEntry("FilesToRecord", number, value.data(), static_cast<DWORD>(value.size())) > 0; ++number) {
    if (installedNames_.count(value.data()) > 0) continue;
    Error(Format("[FilesToRecord] %d: no file line installs a file named \"%s\"; the shared settings file gets no "
                 "entry for it",
                 number, value.data()));
  }
}

void Checker::CheckUrlProtocols() {
  std::vector<char> value(kScratchSize);
  for (int number = 1;
       ReadScriptListEntry("UrlProtocols", number, value.data(), static_cast<DWORD>(value.size())) > 0; ++number) {
    std::string scheme, file;
    const char* why = nullptr;
    switch (ParseUrlProtocolLine(value.data(), scheme, file)) {
      case UrlProtocolResult::Malformed:
        why = "is not a scheme, a comma and the name of a file the script installs";
        break;
      case UrlProtocolResult::BadScheme:
        why = "names no scheme (a letter, then letters, digits, +, - or .)";
        break;
      case UrlProtocolResult::ReservedScheme:
        why = "names a scheme that Windows or the browsers own";
        break;
      default:
        if (installedNames_.count(file) == 0) why = "names a file that no file line installs";
        break;
    }
    if (why == nullptr) continue;
    Error(Format("[UrlProtocols] %d: \"%s\" %s; the installer registers nothing for it and notes that in its log",
                 number, value.data(), why));
  }
}

void Checker::CheckSections() {
  NameSet known = fileSections_;
  for (const char* section : kFixedSections) known.insert(section);
  for (const std::string& section : SectionNames()) {
    if (known.count(section) == 0) {
      Warning(Format("[%s]: the installer reads no such section; a misspelt name?", section.c_str()));
    }
  }
}

void Checker::CheckBytesToCopy() {
  // A script the installer refuses copies nothing; its total says nothing yet.
  if (!tableComplete_) return;
  std::vector<char> value(kScratchSize);
  int64_t script = 0;
  if (ReadScriptValue("program", "bytestocopy", value.data(), static_cast<DWORD>(value.size())) > 0) {
    script = ParseByteCount(value.data());
  }
  report_.scriptTotal = script;
  const int64_t total = report_.total;
  if (script == total) return;
  std::string effect;
  if (script <= 0) {
    effect = "the progress bar never shows";
  } else if (script > total) {
    int percent = RoundToInt(static_cast<double>(total) / static_cast<double>(script) * 100.0);
    effect = Format("the progress bar stops at %d%% and jumps to 100%% at the end", percent > 99 ? 99 : percent);
  } else {
    int percent = RoundToInt(static_cast<double>(script) / static_cast<double>(total) * 100.0);
    effect = Format("the progress bar stands at 99%% from about %d%% of the copy on", percent);
  }
  Error(Format("[program] bytestocopy: %lld, but the files the installer copies total %lld bytes; %s "
               "(velox-medium total writes the right value)",
               static_cast<long long>(script), static_cast<long long>(total), effect.c_str()));
}

}  // namespace

namespace {

// What the check borrows of the installer's process-wide records, put back when
// the check ends, so that a check leaves the process as it found it.
class InstallerStateRestorer {
 public:
  InstallerStateRestorer()
      : context_(new InstallContext(Context)),
        directories_(new DirectoryEntry[kDirectorySlots]),
        directoryCount_(DirectoryCount),
        files_(new DiskGroup[kDiskCount]),
        browsers_(BrowserList) {
    std::copy(DirectoryTable, DirectoryTable + kDirectorySlots, directories_.get());
    std::copy(FileTable, FileTable + kDiskCount, files_.get());
    char folder[MAX_PATH] = "";
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length > 0 && length < sizeof folder) folder_ = folder;
  }
  ~InstallerStateRestorer() {
    Context = *context_;
    std::copy(directories_.get(), directories_.get() + kDirectorySlots, DirectoryTable);
    DirectoryCount = directoryCount_;
    std::copy(files_.get(), files_.get() + kDiskCount, FileTable);
    BrowserList = browsers_;
    CloseSourceSearch();
    ForgetScriptValues();
    if (!folder_.empty()) SetCurrentDirectoryA(folder_.c_str());
  }
  InstallerStateRestorer(const InstallerStateRestorer&) = delete;
  InstallerStateRestorer& operator=(const InstallerStateRestorer&) = delete;

 private:
  std::unique_ptr<InstallContext> context_;
  std::unique_ptr<DirectoryEntry[]> directories_;
  int directoryCount_;
  std::unique_ptr<DiskGroup[]> files_;
  std::vector<BrowserRecord> browsers_;
  std::string folder_;
};

}  // namespace

MediumReport CheckMedium(const std::string& folder) {
  InstallerStateRestorer restorer;
  MediumReport report;
  Checker checker(report);
  if (!checker.Prepare(folder)) return report;
  report.readable = true;
  checker.CheckProgram();
  if (!checker.CheckDirectories()) return report;
  // Without files nothing else about them can be said.
  if (checker.WalkFileLines()) {
    checker.CheckFiles();
    checker.CheckFilesToRecord();
    checker.CheckUrlProtocols();
    checker.CheckBytesToCopy();
  }
  checker.CheckNumberedLists();
  checker.CheckDeleteFolders();
  checker.CheckBrowsers();
  checker.CheckSections();
  return report;
}

int ErrorCount(const MediumReport& report) {
  int count = 0;
  for (const MediumFinding& finding : report.findings) count += finding.error ? 1 : 0;
  return count;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The name of the section a line opens, or false when it opens none.
bool SectionOf(const std::string& line, std::string& name) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] != '[') return false;
  size_t end = line.find(']', start);
  if (end == std::string::npos) return false;
  name = line.substr(start + 1, end - start - 1);
  return true;
}

bool IsKey(const std::string& line, const char* key) {
  size_t start = line.find_first_not_of(" \t");
  size_t equals = line.find('=');
  if (start == std::string::npos || equals == std::string::npos || equals < start) return false;
  size_t end = equals;
  while (end > start && IsBlank(line[end - 1])) --end;
  return _stricmp(line.substr(start, end - start).c_str(), key) == 0;
}

}  // namespace

std::string SetBytesToCopy(const std::string& script, int64_t total) {
  const std::string eol = script.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string value = std::to_string(static_cast<long long>(total));
  std::string out;
  std::string section;
  bool inProgram = false;
  bool done = false;
  size_t programEnd = std::string::npos;  // where a missing key goes: after the [program] line
  size_t at = 0;
  while (at < script.size()) {
    size_t next = script.find('\n', at);
    next = next == std::string::npos ? script.size() : next + 1;
    std::string line = script.substr(at, next - at);
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    std::string ending = line.substr(body.size());
    if (SectionOf(body, section)) {
      inProgram = _stricmp(section.c_str(), "program") == 0;
      out += line;
      if (inProgram && programEnd == std::string::npos) {
        if (ending.empty()) out += eol;
        programEnd = out.size();
      }
    } else if (inProgram && !done && IsKey(body, "bytestocopy")) {
      out += body.substr(0, body.find('=') + 1) + value + ending;
      done = true;
    } else {
      out += line;
    }
    at = next;
  }
  if (done) return out;
  if (programEnd != std::string::npos) return out.insert(programEnd, "bytestocopy=" + value + eol);
  if (!out.empty() && out.back() != '\n') out += eol;
  return out + "[program]" + eol + "bytestocopy=" + value + eol;
}

bool WriteBytesToCopy(const std::string& scriptPath, int64_t total) {
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) return false;
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::ofstream out(scriptPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::string updated = SetBytesToCopy(script, total);
  out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
  return static_cast<bool>(out);
}
