/*
 * Checks an installation medium by reading its setup.inf through the parsing functions the
 * installer's plan uses, and turns whatever would go wrong at the customer's into findings.
 * CheckMedium drives one Checker: Prepare reads the script into plan_, CheckDirectories judges the
 * folder list, WalkFileLines turns file lines into records, and CheckFiles looks those records up
 * on disk. The checks of the launcher, recorded files, link schemes and byte total use what
 * CheckFiles gathered, so they must run after it. SetBytesToCopy and WriteBytesToCopy work apart
 * from the Checker, on the script's text, to store the total a check has computed.
 */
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

#include "file_table.h"
#include "handles.h"
#include "paths.h"
#include "pe_machine.h"
#include "plan.h"
#include "resource.h"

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

// The attribute has the compiler check the arguments from the second on against the format, so a
// std::string has to be passed as c_str() and a 64-bit number cast to match %lld.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Values are read as the installer reads them: cut to this size.
constexpr DWORD kValueSize = 5000;

// The result is cut at 5511 characters: the buffer holds one script value of full size and 512
// bytes for the words around it. Longer findings are joined from several calls.
std::string Format(const char* format, ...) {
  char text[kValueSize + 512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// The size is compared first because the subtraction would wrap round for a text shorter than the
// suffix, such as "a" against ".exe".
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  return text.size() >= length && _stricmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Makes names that differ only in case one entry: with "Client.JAR" in a NameSet,
// count("client.jar") is 1. Section and file names are compared this way throughout.
struct LessNoCase {
  bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};
using NameSet = std::set<std::string, LessNoCase>;

// What the user is shown for the installer's text `id`, followed by `extra`. The
// program carries the installer's texts.
std::string UserSees(int id, const std::string& extra) {
  // Stays empty when the program holds no text under `id`; the quotation then shows only `extra`.
  char text[100] = "";
  LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text - 1);
  return "the user sees \"" + std::string(text) + extra + "\" and nothing is installed";
}

// Records fill a disk's group from slot 0 without gaps, so the first empty source pattern ends the
// count. The count is therefore also the slot the next record will take, which WalkFileLines
// relies on. `disk` counts from 0.
int RecordCount(const std::vector<DiskGroup>& disks, int disk) {
  int count = 0;
  while (count < kRecordsPerDisk && disks[disk].records[count].sourcePattern[0] != '\0') ++count;
  return count;
}

// Empty when the system cannot name the folder, which Prepare uses to fall back from one program
// files folder to the other.
std::string ShellFolder(int csidl) {
  char folder[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) folder[0] = '\0';
  return folder;
}

// Every regular file that `pattern` (absolute, wildcards in its last part) finds,
// as the copy finds them: folders and names that make too long a path passed over.
std::vector<std::string> SourceMatches(const char* pattern) {
  std::vector<std::string> matches;
  // The part of the pattern before its last name, separator included: the search returns bare
  // names, which need this in front to become paths again.
  const std::string folder(pattern, static_cast<size_t>(FileNameOf(pattern) - pattern));
  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA(pattern, &found));
  if (!search) return matches;
  do {
    char match[MAX_PATH];
    // `match` is used only when SourceMatchPath accepts the entry; a refused entry does not end
    // the search.
    if (SourceMatchPath(folder.c_str(), found, match, nullptr)) matches.push_back(match);
  } while (FindNextFileA(search.get(), &found));
  return matches;
}

// Where a file line stands in the script.
struct LineOrigin {
  std::string section;
  int key = 0;
  std::string line;
  // Orders by section, ignoring case, then by key; the text is left out. A line met in the pass of
  // disk 1 and again in that of disk 2 is thus one entry in the sets, and leftover lines are
  // reported in script order within a section.
  bool operator<(const LineOrigin& other) const {
    int bySection = _stricmp(section.c_str(), other.section.c_str());
    return bySection != 0 ? bySection < 0 : key < other.key;
  }
};

std::string Where(const LineOrigin& origin) {
  return Format("[%s] %d: \"%s\"", origin.section.c_str(), origin.key, origin.line.c_str());
}

// Carries what one check learns from step to step. It holds the report by reference, so the report
// must outlive it, and one Checker serves one medium: the sets and the total are not cleared for a
// second.
class Checker {
 public:
  explicit Checker(MediumReport& report) : report_(report) {}

  bool Prepare(const std::string& folder);
  void CheckProgram();
  bool CheckDirectories();
  bool WalkFileLines();
  void CheckFiles();
  void CheckLauncherAndVm();
  void CheckNumberedLists();
  void CheckDeleteFolders();
  void CheckBrowsers();
  void CheckFilesToRecord();
  void CheckUrlProtocols();
  void CheckSections();
  void CheckBytesToCopy();

 private:
  // An error makes "velox-medium check" exit with 1; warnings alone leave the exit code at 0.
  void Error(const std::string& text) { report_.findings.push_back({true, text}); }
  void Warning(const std::string& text) { report_.findings.push_back({false, text}); }
  bool ProbeSecondDisk(const char* line);
  void ListProgram(const std::string& match, const LineOrigin& origin);

  MediumReport& report_;
  std::string source_;  // the medium's folder, without a trailing backslash
  std::string script_;  // its setup.inf
  SetupPlan plan_;
  std::vector<DiskGroup> files_ = std::vector<DiskGroup>(kDiskCount);  // as the walk took the lines
  // How many disks [disks] lists without a gap from 1; the later steps look at no group beyond it.
  int disks_ = 0;
  std::map<std::pair<int, int>, LineOrigin> recordOrigins_;  // (disk, slot)
  // A line in linesSeen_ that is in neither of the other two was passed over silently by every
  // pass, and WalkFileLines reports it at its end.
  std::set<LineOrigin> linesSeen_, linesTaken_, linesReported_;
  // Bare names of the files that the selected records found, without folders. Filled by
  // CheckFiles, and read by the checks of [FilesToRecord] and [UrlProtocols].
  NameSet installedNames_;
  // The key names of [directories]: each is also the name of a section of file lines.
  // CheckSections and CheckNumberedLists start from them.
  NameSet fileSections_;
  // True only when the plan was read to its end without a refusal; otherwise comparing byte totals
  // would mean nothing.
  bool tableComplete_ = false;
  // The launcher and the Java VM libraries the medium installs, with their machines.
  struct Program {
    std::string path;
    std::string machine;
    LineOrigin origin;
  };
  std::vector<Program> launchers_, vmLibraries_;
  NameSet programsListed_;
};

bool Checker::Prepare(const std::string& folder) {
  char full[MAX_PATH];
  // On a buffer too small the call returns the size it needs, so a length of sizeof full or more
  // is a failure just as 0 is.
  DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  if (folder.empty() || length == 0 || length >= sizeof full || !IsFolder(full)) {
    Error(Format("%s: not a folder that can be read", folder.c_str()));
    return false;
  }
  RemoveTrailingBackslashes(full);
  // The medium is the folder of its setup.exe, which reads setup.inf there.
  source_ = full;
  script_ = source_ + "\\setup.inf";
  report_.scriptPath = script_;

  // Opened only to learn whether the script can be read. Sharing for reading lets ReadSetupPlan
  // open the file as well while this handle is there.
  UniqueFile script(CreateFileA(script_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!script) {
    Error(Format("%s: cannot be read; %s", script_.c_str(), UserSees(IDS_SCRIPT_MISSING, "").c_str()));
    return false;
  }

  PlanFolders folders;
  folders.source = source_;
  char named[MAX_PATH] = "";
  UINT namedLength = GetWindowsDirectoryA(named, sizeof named);
  folders.windows = namedLength < sizeof named ? named : "";
  namedLength = GetSystemDirectoryA(named, sizeof named);
  folders.system = namedLength < sizeof named ? named : "";
  folders.commonAppData = WithBackslash(ShellFolder(CSIDL_COMMON_APPDATA));
  // "C:\Windows" gives "C:"; a Windows folder without a drive letter gives an empty text.
  folders.windowsDrive = folders.windows.size() >= 2 && folders.windows[1] == ':' ? folders.windows.substr(0, 2) : "";
  folders.programFiles = ShellFolder(CSIDL_PROGRAM_FILESX86);
  if (folders.programFiles.empty()) folders.programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
  // Exactly one folder, so that each [plugins] file enters the total once, however many browsers a
  // customer has.
  folders.pluginFolders = {kPluginFolderStandIn};
  plan_ = ReadSetupPlan(script_.c_str(), folders);
  return true;
}

void Checker::CheckProgram() {
  if (plan_.title.empty()) Error("[program] title: missing; the dialog and its messages show no product name");
}

// False when the installer would stop before it reads any file line.
bool Checker::CheckDirectories() {
  const DirectoryResult result = plan_.status;
  const int directoryCount = static_cast<int>(plan_.directories.size());
  const std::vector<std::string> names = plan_.script.KeyNames("directories");
  for (const std::string& name : names) fileSections_.insert(name);
  switch (result.code) {
    case DirectoryResult::ScriptMissing:
      Error(Format("%s: cannot be read; %s", script_.c_str(), UserSees(IDS_SCRIPT_MISSING, "").c_str()));
      // CheckMedium has already set this to true. Taking it back makes the tool report the medium
      // as unreadable and exit with 2.
      report_.readable = false;
      return false;
    case DirectoryResult::NoDirectories:
      Error("[directories]: missing or without keys; " + UserSees(IDS_INVALID_SECTION, "[directories]"));
      return false;
    case DirectoryResult::TooMany:
      // Too many directories and too many files on one disk share this code. Only the first ends
      // the check here; the size test also keeps names[kMaxScriptDirectories] inside the list.
      if (directoryCount >= kMaxScriptDirectories && static_cast<int>(names.size()) > kMaxScriptDirectories) {
        Error(Format("[directories] %s: more than %d directories; ", names[kMaxScriptDirectories].c_str(),
                     kMaxScriptDirectories) +
              UserSees(IDS_TOO_MANY_FILES, ""));
        return false;
      }
      // The overflow is in a disk's files instead: WalkFileLines names the line at which the group
      // was full.
      break;
    case DirectoryResult::InvalidSection:
      // The product identity is read a second time only for the text of its refusal, which the
      // status does not carry.
      if (result.entry == kProgramSection) {
        std::string refusal;
        ScriptProductIdentity(plan_.script, &refusal);
        Error(refusal + "; " + UserSees(IDS_INVALID_SECTION, "[program]"));
        return false;
      }
      if (result.entry == kDirectoriesSection) {
        Error(Format("[directories]: a key longer than %d characters or a folder longer than %d; ",
                     kMaxDirectoryKeyLength, MAX_PATH - 1) +
              UserSees(IDS_INVALID_SECTION, "[directories]"));
        return false;
      }
      // Some other section holds the refused entry. The check goes on, since WalkFileLines names
      // every malformed file line.
      break;
    case DirectoryResult::Ok:
      break;
  }
  tableComplete_ = result.code == DirectoryResult::Ok;

  // The installer takes [directories] keys until the first empty one.
  const std::string* stop = nullptr;
  // With keys a, b and c of which b is empty, b becomes `stop` and c is reported. The empty key
  // itself is no error, as it may simply close the list.
  for (const std::string& name : names) {
    if (stop != nullptr) {
      Error(Format("[directories] %s: never read: the list of directories ends at the empty key %s", name.c_str(),
                   stop->c_str()));
    } else if (plan_.script.Value("directories", name.c_str()).empty()) {
      stop = &name;
    }
  }

  for (int entry = 0; entry < directoryCount; ++entry) {
    const DirectoryEntry& directory = plan_.directories[entry];
    // Only folders that come from the script need a section of their own with a key 1; the other
    // origins and unnamed entries are left out.
    if (directory.origin != ScriptFolder || directory.name[0] == '\0') continue;
    if (plan_.script.Value(directory.name, "1").empty()) {
      Error(Format("[directories] %s: no section [%s] with a key 1 lists its files; the folder %s is made empty",
                     directory.name, directory.name,
                     entry == 0 ? "(the target folder)" : directory.givenPath));
    }
  }
  return true;
}

// Whether `line`, not taken while disk 2 is not listed, would be taken by disk 2's pass.
bool Checker::ProbeSecondDisk(const char* line) {
  // Works on a scratch table, so files_ and the record origins stay as the real walk left them.
  // Disk 2 is index 1.
  std::vector<DiskGroup> probe(kDiskCount);
  AddFileLine(probe.data(), source_.c_str(), line, 1, 0, ScriptFolder);
  return RecordCount(probe, 1) > 0;
}

// Reads every file line in the installer's order, through the installer's parser,
// and keeps where each record came from. Unlike the installer it goes on after a
// refused line, so that every such line is named.
bool Checker::WalkFileLines() {
  files_.assign(kDiskCount, DiskGroup{});
  bool groupFullReported[kDiskCount] = {};
  for (int disk = 0; disk < kDiskCount; ++disk) {
    // A disk is listed when [disks] gives it a word, as the installer reads it.
    char key[2] = {static_cast<char>('1' + disk), '\0'};
    // A value of blanks alone counts as none. The first unlisted disk ends the walk, so with key 1
    // missing and key 2 present disks_ stays 0.
    if (plan_.script.Value("disks", key).find_first_not_of(" \t\r\n") == std::string::npos) break;
    disks_ = disk + 1;
    for (int entry = 0; entry < static_cast<int>(plan_.directories.size()); ++entry) {
      const DirectoryEntry& directory = plan_.directories[entry];
      if (directory.name[0] == '\0') continue;
      const std::vector<std::string> lines = plan_.script.List(directory.name);
      for (size_t index = 0; index < lines.size(); ++index) {
        const int number = static_cast<int>(index) + 1;
        const char* line = lines[index].c_str();
        LineOrigin origin{directory.name, number, line};
        linesSeen_.insert(origin);
        // The count before the call is the slot a new record would get. If it has not grown
        // afterwards, the line was not for this disk or names no file, and a later pass may still
        // take it.
        int before = RecordCount(files_, disk);
        int result = AddFileLine(files_.data(), source_.c_str(), line, disk, entry, directory.origin);
        if (result == LineMalformed) {
          // A malformed line is refused in the pass of every disk; the set lets it be reported
          // just once.
          if (linesReported_.insert(origin).second) {
            Error(Where(origin) +
                  " is refused: a file line is flags, the disk number, a colon and a file name of at most " +
                  Format("%d characters; ", kMaxFileNameLength) +
                  UserSees(IDS_INVALID_SECTION, directory.name));
          }
        } else if (result == DiskGroupFull) {
          // Each line that no longer fits is marked as reported, though only the first per disk
          // gives a message. Unmarked, the rest would be called lines that name no file at the
          // end.
          linesReported_.insert(origin);
          if (!groupFullReported[disk]) {
            groupFullReported[disk] = true;
            Error(Where(origin) + Format(": disk %d already has %d files; ", disk + 1, kRecordsPerDisk) +
                  UserSees(IDS_TOO_MANY_FILES, ""));
          }
        } else if (RecordCount(files_, disk) > before) {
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
  // Runs after both passes, because a line for disk 2 looks unused until disk 2 has been walked.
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
    for (int slot = 0; slot < RecordCount(files_, disk); ++slot) {
      const FileRecord& record = files_[disk].records[slot];
      const LineOrigin& origin = recordOrigins_[{disk, slot}];
      // Skipped before the search, so such a file adds nothing to the total and its name does not
      // count as installed. If [FilesToRecord] names it and no other line installs it, that is an
      // error as well.
      if (!record.selected) {
        Warning(Where(origin) +
                ": marked as an optional component ('!' or '+'), which the installer never selects; never copied");
        continue;
      }
      bool found = false;
      bool outside = false;
      for (const std::string& match : SourceMatches(record.sourcePattern)) {
        found = true;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(match.c_str(), GetFileExInfoStandard, &data)) {
          // The high half is widened before the shift, which would otherwise lose it: high 1 and
          // low 0 give 4294967296. A file matched by two records is added twice, as it is copied
          // twice.
          report_.total += (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        installedNames_.insert(FileNameOf(match.c_str()));
        ListProgram(match, origin);
        // The backslash test keeps a neighbour out: for the medium D:\disc, D:\disc2\a.dll shares
        // the prefix but has '2' where the separator must be. The prefix is compared first, so a
        // shorter match is never indexed past its end.
        if (_strnicmp(match.c_str(), source_.c_str(), source_.size()) != 0 || match[source_.size()] != '\\') {
          outside = true;
        }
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

void Checker::ListProgram(const std::string& match, const LineOrigin& origin) {
  // Several lines may install the same file; it is listed, and its machine read, only the first
  // time.
  if (!programsListed_.insert(match).second) return;
  std::string machine = ProgramMachine(match);
  if (machine.empty()) {
    // Data files have no machine and are left out, but a name ending in .exe or .dll promises a
    // program, so it is listed as "no PE file".
    if (!EndsWithNoCase(match, ".exe") && !EndsWithNoCase(match, ".dll")) return;
    machine = "no PE file";
  }
  const bool inside =
      _strnicmp(match.c_str(), source_.c_str(), source_.size()) == 0 && match[source_.size()] == '\\';
  report_.programs.push_back({inside ? match.substr(source_.size() + 1) : match, machine});
  const char* name = FileNameOf(match.c_str());
  if (_stricmp(name, "lnvelox.exe") == 0) launchers_.push_back({match, machine, origin});
  if (_stricmp(name, "jvm.dll") == 0) vmLibraries_.push_back({match, machine, origin});
}

// The launcher loads the Java VM library into its own process: one of another
// machine is refused at every start.
void Checker::CheckLauncherAndVm() {
  for (const Program& vm : vmLibraries_) {
    for (const Program& launcher : launchers_) {
      // Each library is compared with each launcher. Where either is no PE file there is no
      // machine to compare, and the program list already shows it.
      if (vm.machine == launcher.machine || vm.machine == "no PE file" || launcher.machine == "no PE file") continue;
      Error(Where(vm.origin) + Format(": the Java VM library %s is %s, but the launcher %s (%s) is %s; the launcher "
                                      "refuses to load it and the client never starts",
                                      vm.path.c_str(), vm.machine.c_str(), launcher.path.c_str(),
                                      Where(launcher.origin).c_str(), launcher.machine.c_str()));
    }
  }
}

void Checker::CheckNumberedLists() {
  NameSet lists = fileSections_;
  for (const DirectoryEntry& directory : plan_.directories) {
    if (directory.name[0] != '\0') lists.insert(directory.name);
  }
  for (const char* section : kListSections) lists.insert(section);
  for (const std::string& section : lists) {
    // The length of the list as the installer would take it. With keys 1, 2 and 4 it is 2, so key
    // 4 is reported and the message says that the list ends at key 3.
    int length = static_cast<int>(plan_.script.List(section.c_str()).size());
    for (const std::string& key : plan_.script.KeyNames(section.c_str())) {
      bool read = false;
      // Keys are compared as text, so "01" is not key 1 and is reported as never read.
      for (int number = 1; number <= length && !read; ++number) read = key == std::to_string(number);
      if (read) continue;
      Error(Format("[%s] %s: never read: the list is read from key 1 up and ends at key %d, which is missing "
                   "or empty",
                   section.c_str(), key.c_str(), length + 1));
    }
  }
}

void Checker::CheckDeleteFolders() {
  for (size_t index = 0; index < plan_.foldersToDelete.size(); ++index) {
    const char* value = plan_.foldersToDelete[index].c_str();
    // Filled by the call but not used here: the check needs only the reason for a refusal, and
    // null means there is none.
    std::string fullPath;
    // Below the default target folder: what the machine holds there is the customer's.
    const char* refusal = DeleteFolderValueRefusal(plan_.defaultTarget, value, fullPath);
    if (refusal != nullptr) {
      Error(Format("[DeleteFolders] %d: \"%s\" is refused (%s); the installer removes nothing for it and notes "
                   "that in its log",
                   static_cast<int>(index) + 1, value, refusal));
    }
  }
}

void Checker::CheckBrowsers() {
  for (size_t index = 0; index < plan_.browserSignatures.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const std::string& given = plan_.browserSignatures[index];
    // The parser gets its own NUL-ended, writable copy, so the message below can quote the value
    // as the script has it.
    std::vector<char> value(given.begin(), given.end());
    value.push_back('\0');
    std::string pattern, exeName;
    if (ScriptBrowserSignature(value.data(), pattern, exeName)) continue;
    Error(Format("[Browsers] %d: \"%s\" is passed over: a browser signature is a folder-name fragment, a comma "
                 "and the program's name, each under 1000 characters",
                 number, given.c_str()));
  }
}

void Checker::CheckFilesToRecord() {
  for (size_t index = 0; index < plan_.filesToRecord.size(); ++index) {
    const std::string& name = plan_.filesToRecord[index];
    // Needs CheckFiles to have run: on an empty installedNames_ every entry would be reported.
    if (installedNames_.count(name) > 0) continue;
    Error(Format("[FilesToRecord] %d: no file line installs a file named \"%s\"; the shared settings file gets no "
                 "entry for it",
                 static_cast<int>(index) + 1, name.c_str()));
  }
}

void Checker::CheckUrlProtocols() {
  for (size_t index = 0; index < plan_.linkSchemes.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    const char* value = plan_.linkSchemes[index].c_str();
    std::string scheme, file;
    const char* why = nullptr;
    switch (ParseUrlProtocolLine(value, scheme, file)) {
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
        // A line that parses must still name a file some selected record found; `why` stays null
        // when it does.
        if (installedNames_.count(file) == 0) why = "names a file that no file line installs";
        break;
    }
    if (why == nullptr) continue;
    Error(Format("[UrlProtocols] %d: \"%s\" %s; the installer registers nothing for it and notes that in its log",
                 number, value, why));
  }
}

void Checker::CheckSections() {
  NameSet known = fileSections_;
  for (const char* section : kFixedSections) known.insert(section);
  for (const std::string& section : plan_.script.SectionNames()) {
    // A warning only, since an unknown section does nothing by itself; the lines a misspelt one
    // was meant to supply show up as errors elsewhere.
    if (known.count(section) == 0) {
      Warning(Format("[%s]: the installer reads no such section; a misspelt name?", section.c_str()));
    }
  }
}

void Checker::CheckBytesToCopy() {
  // A script the installer refuses copies nothing; its total says nothing yet.
  if (!tableComplete_) return;
  const int64_t script = plan_.bytesToCopy;
  report_.scriptTotal = script;
  const int64_t total = report_.total;
  if (script == total) return;
  std::string effect;
  // Tested first so that neither division below can be by zero: past this point `script` is
  // positive, and in the last branch `total` is larger still.
  if (script <= 0) {
    effect = "the progress bar never shows";
  } else if (script > total) {
    // With 500 bytes to copy and 1000 in the script the bar stops at 50%. The cap keeps a near
    // miss, such as 999 of 1000, from being described as stopping at 100%.
    int percent = RoundToInt(static_cast<double>(total) / static_cast<double>(script) * 100.0);
    effect = Format("the progress bar stops at %d%% and jumps to 100%% at the end", percent > 99 ? 99 : percent);
  } else {
    // With 800 in the script and 1000 bytes to copy, the bar has used up its range after 80% of
    // the copy.
    int percent = RoundToInt(static_cast<double>(script) / static_cast<double>(total) * 100.0);
    effect = Format("the progress bar stands at 99%% from about %d%% of the copy on", percent);
  }
  Error(Format("[program] bytestocopy: %lld, but the files the installer copies total %lld bytes; %s "
               "(velox-medium total writes the right value)",
               static_cast<long long>(script), static_cast<long long>(total), effect.c_str()));
}

}  // namespace

// Steps that find the medium unreadable or the folder list refused end the check early; the report
// then holds the findings made up to that point.
MediumReport CheckMedium(const std::string& folder) {
  MediumReport report;
  Checker checker(report);
  if (!checker.Prepare(folder)) return report;
  // Set once the script could be opened; CheckDirectories may still withdraw it.
  report.readable = true;
  checker.CheckProgram();
  if (!checker.CheckDirectories()) return report;
  // Without files nothing else about them can be said.
  if (checker.WalkFileLines()) {
    checker.CheckFiles();
    checker.CheckLauncherAndVm();
    checker.CheckFilesToRecord();
    checker.CheckUrlProtocols();
    checker.CheckBytesToCopy();
  }
  // These four look only at the script and the plan, so they run even when no disk is listed and
  // there are no files to judge.
  checker.CheckNumberedLists();
  checker.CheckDeleteFolders();
  checker.CheckBrowsers();
  checker.CheckSections();
  return report;
}

std::string ProgramMachine(const std::string& path) {
  // A machine of 0 becomes an empty text, by which ListProgram knows a file that is no program.
  // Machines without a name here are shown by number, so two of them still compare correctly.
  const WORD machine = ImageMachineOf(path.c_str());
  switch (machine) {
    case 0:
      return std::string();
    case IMAGE_FILE_MACHINE_I386:
      return "i386";
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case 0xAA64:
      return "ARM64";
    default:
      return Format("0x%04X", machine);
  }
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
  // `name` is written only when the line opens a section, so a caller's earlier value survives
  // other lines.
  name = line.substr(start + 1, end - start - 1);
  return true;
}

// Blanks around the name and its case do not matter: in "  BytesToCopy = 100" the name runs from
// offset 2 to 13 and matches. A line starting with ';' does not match, as the semicolon is part of
// the compared text.
bool IsKey(const std::string& line, const char* key) {
  size_t start = line.find_first_not_of(" \t");
  size_t equals = line.find('=');
  if (start == std::string::npos || equals == std::string::npos || equals < start) return false;
  size_t end = equals;
  while (end > start && IsBlank(line[end - 1])) --end;
  return _stricmp(line.substr(start, end - start).c_str(), key) == 0;
}

}  // namespace

// Returns the script with bytestocopy set to `total` and its other lines unchanged. The key is
// replaced where it stands in [program]; if missing, it goes right below the first [program] line;
// without that section, both are added at the end.
std::string SetBytesToCopy(const std::string& script, int64_t total) {
  // One CRLF anywhere makes CRLF the ending for added lines; existing lines keep their own.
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
    // Each step takes a line with its newline, or the rest of the text when the last line has
    // none, so `at` always moves on and the loop ends.
    next = next == std::string::npos ? script.size() : next + 1;
    std::string line = script.substr(at, next - at);
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    std::string ending = line.substr(body.size());
    if (SectionOf(body, section)) {
      inProgram = _stricmp(section.c_str(), "program") == 0;
      out += line;
      if (inProgram && programEnd == std::string::npos) {
        // A [program] line that ends the text without a newline gets one, or the inserted key
        // would run on behind the bracket.
        if (ending.empty()) out += eol;
        // An offset into `out`, not into the script. It stays right because `out` is only appended
        // to until the insertion.
        programEnd = out.size();
      }
    } else if (inProgram && !done && IsKey(body, "bytestocopy")) {
      // Keeps the key as written, up to the equals sign, and the line's ending: "bytestocopy = 5"
      // with a total of 1200 becomes "bytestocopy =1200". Everything else after the equals sign is
      // replaced.
      out += body.substr(0, body.find('=') + 1) + value + ending;
      done = true;
    } else {
      out += line;
    }
    at = next;
  }
  if (done) return out;
  // For "[program]\r\ntitle=A\r\n" and a total of 1200 the offset is 11, which puts
  // "bytestocopy=1200\r\n" between the two lines.
  if (programEnd != std::string::npos) return out.insert(programEnd, "bytestocopy=" + value + eol);
  if (!out.empty() && out.back() != '\n') out += eol;
  return out + "[program]" + eol + "bytestocopy=" + value + eol;
}

bool WriteBytesToCopy(const std::string& scriptPath, int64_t total) {
  // Binary here and for writing, since text mode on Windows would hide the "\r\n" that
  // SetBytesToCopy looks for and translate line endings again on the way out.
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) return false;
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Opening empties the file, so the whole script must have been read and `in` closed before this.
  std::ofstream out(scriptPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::string updated = SetBytesToCopy(script, total);
  out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
  return static_cast<bool>(out);
}
