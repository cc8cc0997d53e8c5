#include "record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "rollback.h"
#include "syslib.h"
#include "view.h"

namespace {

// Trailing blanks, then leading tabs, line ends and blanks: the record compares
// values in this form.
void TrimEntry(char* text) {
  TrimTrailingSpaces(text);
  size_t start = strspn(text, "\t\n\r ");
  if (start > 0) memmove(text, text + start, strlen(text + start) + 1);
}

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};

// What one numbered section of the record holds. The installer is the record's only
// writer while it runs, so the section is read from the file once and then kept
// here: reading entries 1, 2, 3, ... again for every file made an install of a few
// hundred files spend most of its time in the profile functions.
struct RecordSection {
  std::set<int> numbers;
  std::map<std::string, int, NoCaseLess> values;  // value -> its number
  std::set<int> blankNumbers;  // in the file with an empty value: a write replaces the line
  // No number below this one is free. Numbers are only ever taken, so the search for
  // the first free one goes on from where the last one ended instead of from 1, which
  // made each new entry cost as much as all before it.
  int firstFree = 1;
};

std::string CachedRecordPath;
std::map<std::string, RecordSection, NoCaseLess> CachedSections;
// The file as the last write of ours left it; anything else means another writer
// changed it, and the kept sections are read again.
WIN32_FILE_ATTRIBUTE_DATA CachedFileState;
// The section the file ends with, as our last write left it; empty when not known.
std::string LastSection;
// The record, kept open for the appends of one run: an open and a close per entry
// cost the copy three server round trips a file. Shared like the log, so readers,
// the profile writer and a deletion are not locked out.
UniqueFile RecordFile;
std::string RecordFilePath;
// File states noted since the record was started, by their [Files] number, and
// whether their section is in the file yet.
std::map<int, std::string> PendingFileStates;
bool FileStatesWritten = false;
// The shared settings entries written since the record was started (name, path),
// kept for the end of the run like the file states: a section written between two
// [Files] entries would end the appends, and every later entry would rewrite the
// whole record.
std::vector<std::pair<std::string, std::string>> PendingSettingsEntries;
// "section\nkey" of every keyed entry this run wrote, with its value: a second write
// replaces it, and the same value again writes nothing.
std::map<std::string, std::string, NoCaseLess> KeyedEntries;

bool SameFileState(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return a.nFileSizeLow == b.nFileSizeLow && a.nFileSizeHigh == b.nFileSizeHigh &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

WIN32_FILE_ATTRIBUTE_DATA FileState(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA state = {};
  GetFileAttributesExA(path, GetFileExInfoStandard, &state);
  return state;
}

RecordSection& LoadRecordSection(const char* path, const char* section) {
  if (_stricmp(CachedRecordPath.c_str(), path) != 0 || !SameFileState(CachedFileState, FileState(path))) {
    CachedRecordPath = path;
    CachedSections.clear();
    CachedFileState = FileState(path);
    LastSection.clear();
  }
  auto found = CachedSections.find(section);
  if (found != CachedSections.end()) return found->second;

  RecordSection& entries = CachedSections[section];
  std::vector<char> lines(32768);
  // The section did not fit while the answer is the buffer's size less two.
  while (GetPrivateProfileSectionA(section, lines.data(), static_cast<DWORD>(lines.size()), path) ==
             lines.size() - 2 &&
         lines.size() < (64u << 20)) {
    lines.resize(lines.size() * 2);
  }
  for (const char* line = lines.data(); *line != '\0'; line += strlen(line) + 1) {
    const char* equals = strchr(line, '=');
    if (equals == nullptr) continue;
    char value[MAX_PATH];
    CopyText(value, sizeof value, equals + 1);
    TrimEntry(value);
    int number = atoi(line);
    // An empty value reads as absent: its number is free.
    if (number > 0 && value[0] == '\0') entries.blankNumbers.insert(number);
    if (value[0] == '\0' || number <= 0) continue;
    entries.numbers.insert(number);
    entries.values.emplace(value, number);
  }
  return entries;
}

// The name of the file's last section, from its last line that opens one.
std::string LastSectionOf(const char* path) {
  // Our own appends may hold the file open for writing.
  UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20)) return std::string();
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!text.empty() && (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr) ||
                        got != text.size())) {
    return std::string();
  }
  std::string last;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t open = text.find_first_not_of(" \t", start);
    if (open < end && text[open] == '[') {
      size_t close = text.find(']', open);
      last = close < end ? text.substr(open + 1, close - open - 1) : std::string();
    }
    start = end + 1;
  }
  return last;
}

// Adds `text` (whole lines) at the end of the file. The profile writer rewrites the
// whole file, line by line, for every entry it adds, so a record of a few hundred
// files cost the copy milliseconds per file; while the section is the file's last,
// appending the line gives the same file. The file's time always moves forward, so
// that a profile reader that kept the file as it was sees that it changed.
bool AppendRecordText(const char* path, std::string text) {
  if (!RecordFile || _stricmp(RecordFilePath.c_str(), path) != 0) {
    RecordFile.reset(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    RecordFilePath = path;
  }
  UniqueFile& file = RecordFile;
  if (!file) return false;
  LARGE_INTEGER offset = {};
  offset.QuadPart = -1;
  char last = '\n';
  DWORD got = 0;
  // A file that does not end its last line gets the line end first.
  if (SetFilePointerEx(file.get(), offset, nullptr, FILE_END) &&
      (!ReadFile(file.get(), &last, 1, &got, nullptr) || got != 1)) {
    return false;
  }
  if (last != '\n') text.insert(0, "\r\n");
  offset.QuadPart = 0;
  DWORD written = 0;
  bool done = SetFilePointerEx(file.get(), offset, nullptr, FILE_END) &&
              WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size();
  FILETIME now = {};
  if (GetFileTime(file.get(), nullptr, nullptr, &now) && CompareFileTime(&now, &CachedFileState.ftLastWriteTime) <= 0) {
    ULARGE_INTEGER later;
    later.LowPart = CachedFileState.ftLastWriteTime.dwLowDateTime;
    later.HighPart = CachedFileState.ftLastWriteTime.dwHighDateTime;
    ++later.QuadPart;
    now.dwLowDateTime = later.LowPart;
    now.dwHighDateTime = later.HighPart;
    done = SetFileTime(file.get(), nullptr, nullptr, &now) && done;
  }
  return done;
}

bool AppendRecordLine(const char* path, const char* key, const char* value) {
  return AppendRecordText(path, std::string(key) + "=" + value + "\r\n");
}

// Writes one entry of the record, and tells whether it is on disk. A key the file
// already holds must be replaced where it stands, not appended.
bool WriteRecordValue(const char* path, const char* section, const char* key, const char* value, bool newKey) {
  if (newKey && !LastSection.empty() && _stricmp(LastSection.c_str(), section) == 0 &&
      strpbrk(value, "\r\n") == nullptr && AppendRecordLine(path, key, value)) {
    return true;
  }
  LastSection.clear();
  if (!WritePrivateProfileStringA(section, key, value, path)) return false;
  LastSection = LastSectionOf(path);
  return true;
}

}  // namespace

void CloseInstallRecord() { RecordFile.reset(); }

const char kInstallRecordName[] = "desetup.inf";
const char kFileStatesSection[] = "FileStates";
const char kCreatedFoldersSection[] = "CreatedFolders";
const char kPluginFoldersSection[] = "PluginFolders";
const char kSettingsFileSection[] = "SettingsFile";
const char kSettingsEntriesSection[] = "SettingsEntries";
const char kLinkSchemesSection[] = "LinkSchemes";

bool InstallRecordPath(char* path) { return JoinPath(path, MAX_PATH, Context.TargetFolder, kInstallRecordName); }

void CreateInstallRecord() {
  char path[MAX_PATH];
  // A cut path names another file in the target folder: neither deleted nor written.
  if (!InstallRecordPath(path)) {
    InstallLogFormat("No installation record: %s in %s makes too long a path", kInstallRecordName,
                     Context.TargetFolder);
    return;
  }
  CloseInstallRecord();
  DeleteFileIfPresent(path);
  WritePrivateProfileStringA("Program", "title", Context.MainTitle, path);
  CachedSections.clear();
  CachedRecordPath = path;
  CachedFileState = FileState(path);
  LastSection.clear();
  PendingFileStates.clear();
  FileStatesWritten = false;
  PendingSettingsEntries.clear();
  KeyedEntries.clear();
}

// Every reader of a numbered list stops at the first missing number, so a new
// value always takes the first free number: a gap would hide all that follows.
int RecordEntry(const char* section, const char* value) {
  if (section == nullptr || value == nullptr) return 0;
  char wanted[MAX_PATH];
  CopyText(wanted, sizeof wanted, value);
  TrimEntry(wanted);
  if (wanted[0] == '\0') return 0;

  char path[MAX_PATH];
  if (!InstallRecordPath(path)) {
    InstallLogFormat("Not recorded: [%s] %s (the record's path is too long)", section, wanted);
    return 0;
  }
  RecordSection& entries = LoadRecordSection(path, section);
  auto present = entries.values.find(wanted);
  if (present != entries.values.end()) return present->second;
  while (entries.numbers.count(entries.firstFree) > 0) ++entries.firstFree;
  const int number = entries.firstFree;
  char key[16];
  snprintf(key, sizeof key, "%d", number);
  // A value that did not reach the file keeps its number free for the next call.
  if (!WriteRecordValue(path, section, key, wanted, entries.blankNumbers.count(number) == 0)) return 0;
  CachedFileState = FileState(path);
  entries.numbers.insert(number);
  entries.values.emplace(wanted, number);
  return number;
}

namespace {

// The plug-in and the launcher take only a full local path (X:\...), never one
// relative to their current folder.
bool FullLocalPath(const char* path, char* full, size_t size) {
  DWORD length = GetFullPathNameA(path, static_cast<DWORD>(size), full, nullptr);
  if (length == 0 || length >= size) return false;
  return IsCharAlphaA(full[0]) && full[1] == ':' && full[2] == '\\';
}

}  // namespace

void RecordFileLocation(InstallView& view, const char* installedPath, const std::vector<std::string>& listed,
                        InstallJournal* journal) {
  if (installedPath == nullptr) return;
  const char* name = FileNameOf(installedPath);
  if (name[0] == '\0') return;
  // Every listing counts, not only the first: a name listed twice is written twice.
  for (const std::string& entry : listed) {
    if (_stricmp(entry.c_str(), name) != 0) continue;
    // Empty when its path did not fit: the cut path would be some other file.
    if (Context.SharedSettingsFile[0] == '\0') {
      InstallLogFormat("[Setup] %s not noted: the shared settings file's path is too long", name);
      continue;
    }
    char fullPath[MAX_PATH];
    if (!FullLocalPath(installedPath, fullPath, sizeof fullPath)) {
      InstallLogFormat("[Setup] %s not noted: %s is not a full local path", name, installedPath);
      if (Context.InstallOutcome > Problems) Context.InstallOutcome = Problems;
      continue;
    }
    // The file is made the installer's own first, with its access rights (Users may
    // read it); a folder is left to fail the write. Granting afresh after the write
    // would let the folder's inherited entries back in.
    const bool existed = GetFileAttributesA(Context.SharedSettingsFile) != INVALID_FILE_ATTRIBUTES;
    bool mayWrite = IsFolder(Context.SharedSettingsFile) || ClaimSharedSettingsFile(Context.SharedSettingsFile, view);
    // Every user's browser would start what a file we do not own names.
    if (SharedSettingsClaimFailed()) Context.InstallOutcome = Serious;
    // Read after the claim: the entries an untrusted file lost stay lost.
    if (mayWrite && journal != nullptr && !IsFolder(Context.SharedSettingsFile)) {
      journal->SettingBefore(Context.SharedSettingsFile, name, existed);
    }
    if (!mayWrite || !WritePrivateProfileStringA("Setup", name, fullPath, Context.SharedSettingsFile)) {
      char message[kScratchSize];
      snprintf(message, sizeof message, "Unable to write to %s", Context.SharedSettingsFile);
      view.Notice(message, NoticeStyle::Plain);
      continue;
    }
    // The uninstall takes out only what this install wrote, and only while it stands.
    PendingSettingsEntries.emplace_back(name, fullPath);
  }
}

const char* SharedSettingsClosingNote() {
  if (!SharedSettingsClaimFailed()) return nullptr;
  static char note[kScratchSize];
  snprintf(note, sizeof note,
           " The shared settings file %s could not be made safe, so nothing was written to it; the browser "
           "plug-in will not start the programs until Setup is run again.",
           Context.SharedSettingsFile);
  return note;
}

void ForgetInstallRecord() {
  CachedRecordPath.clear();
  CachedSections.clear();
  CachedFileState = WIN32_FILE_ATTRIBUTE_DATA();
  LastSection.clear();
  PendingFileStates.clear();
  FileStatesWritten = false;
  PendingSettingsEntries.clear();
  KeyedEntries.clear();
}

std::string FileStateText(uint64_t size, const FILETIME& lastWrite) {
  char text[64];
  snprintf(text, sizeof text, "%llu,%08lX%08lX", static_cast<unsigned long long>(size),
           static_cast<unsigned long>(lastWrite.dwHighDateTime), static_cast<unsigned long>(lastWrite.dwLowDateTime));
  return text;
}

bool ParseFileState(const char* text, uint64_t* size, FILETIME* lastWrite) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  unsigned long long bytes = strtoull(text, &end, 10);
  if (*end != ',' || strlen(end + 1) != 16 || strspn(end + 1, "0123456789ABCDEFabcdef") != 16) return false;
  unsigned long long time = strtoull(end + 1, nullptr, 16);
  *size = bytes;
  lastWrite->dwHighDateTime = static_cast<DWORD>(time >> 32);
  lastWrite->dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  return true;
}

void RecordFileState(int number, const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (number <= 0 || path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return;
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  PendingFileStates[number] = FileStateText(size, data.ftLastWriteTime);
}

void FinishInstallRecord() {
  for (const auto& entry : PendingSettingsEntries) {
    RecordKeyedValue(kSettingsFileSection, "path", Context.SharedSettingsFile);
    RecordKeyedValue(kSettingsEntriesSection, entry.first.c_str(), entry.second.c_str());
  }
  PendingSettingsEntries.clear();
  if (PendingFileStates.empty()) return;
  char path[MAX_PATH];
  if (!InstallRecordPath(path)) return;
  if (!FileStatesWritten) {
    // The section's first lines go in one write at the end of the file.
    std::string block = std::string("[") + kFileStatesSection + "]\r\n";
    for (const auto& state : PendingFileStates) block += std::to_string(state.first) + "=" + state.second + "\r\n";
    if (AppendRecordText(path, block)) {
      FileStatesWritten = true;
      LastSection = kFileStatesSection;
      CachedFileState = FileState(path);
      for (const auto& state : PendingFileStates) {
        KeyedEntries[std::string(kFileStatesSection) + "\n" + std::to_string(state.first)] = state.second;
      }
      PendingFileStates.clear();
      return;
    }
    InstallLog("File sizes and times not recorded: the installation record cannot be written");
    return;
  }
  for (const auto& state : PendingFileStates) {
    RecordKeyedValue(kFileStatesSection, std::to_string(state.first).c_str(), state.second.c_str());
  }
  PendingFileStates.clear();
}

bool RecordKeyedValue(const char* section, const char* key, const char* value) {
  // A key the profile functions would read as something else is never written.
  if (section == nullptr || key == nullptr || value == nullptr || key[0] == '\0' || key[0] == '[' ||
      key[0] == ';' || strpbrk(key, "=\r\n") != nullptr || strpbrk(value, "\r\n") != nullptr) {
    return false;
  }
  char path[MAX_PATH];
  if (!InstallRecordPath(path)) return false;
  std::string entry = std::string(section) + "\n" + key;
  auto written = KeyedEntries.find(entry);
  if (written != KeyedEntries.end() && written->second == value) return true;
  if (!WriteRecordValue(path, section, key, value, written == KeyedEntries.end())) return false;
  CachedFileState = FileState(path);
  KeyedEntries[entry] = value;
  return true;
}
