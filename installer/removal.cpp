#include "removal.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "handles.h"
#include "log.h"
#include "paths.h"
#include "permissions.h"
#include "record.h"
#include "registration.h"
#include "removal_files.h"
#include "removal_plan.h"
#include "uninstall_entry.h"
#include "url_protocols.h"
#include "view.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string WithoutBackslash(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

bool IsDriveRoot(const char* folder) {
  const std::string path = folder != nullptr ? folder : "";
  return (path.size() == 2 || (path.size() == 3 && path[2] == '\\')) &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

bool IsGoneError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Paths as the removal compares them: the same when _stricmp says so.
struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};
using PathSet = std::set<std::string, PathLess>;

// What another process holding the file, or the system mapping it as a program,
// answers to a removal.
bool IsInUseError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE ||
         error == ERROR_LOCK_VIOLATION;
}

// The removal under way: what it reports and what it has found so far.
class Removal {
 public:
  Removal(RemovalView& view, const RemovalPlan& plan, RemovalResult& result, RemovalFiles& files)
      : view_(view), plan_(plan), result_(result), files_(files) {}

  bool Libraries();
  bool Files();
  // The name is the plain file the install left, reached without a link.
  bool UnchangedNow(const InstalledFile& file);
  // The log is another run's (the install that replaces this one): it stays open.
  void KeepLog() { keepLog_ = true; }
  bool SharedSettings();
  bool LinkSchemes();
  void FoldersRecordAndEntry();

 private:
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Lower(InstallOutcomeValue outcome) {
    if (outcome < result_.outcome) result_.outcome = outcome;
  }
  void Keep(const std::string& path, const char* why);
  void KeepWithProblem(const std::string& path, const char* why) {
    Keep(path, why);
    Lower(Problems);
  }
  bool Stop() { return view_.StopRequested(); }
  void Show(const std::string& item, int64_t size = -1) {
    view_.FileSize(size);
    view_.ShowFile(item.c_str());
  }

  std::string AreaOf(const std::string& path) const;
  bool LinkOnTheWay(const std::string& path, const std::string& root) const;
  const char* ChangedSince(const InstalledFile& file, const BY_HANDLE_FILE_INFORMATION& found) const;
  void RemoveFile(const InstalledFile& file);
  void RemoveLink(HANDLE handle, bool handleIsLink, const std::string& path);
  void ScheduleAtRestart(const InstalledFile& file);
  // Gone, or still there: holding something, or kept for a reason already listed.
  enum class FolderState { Gone, Holding, Reported };
  FolderState RemoveFolder(const std::string& folder);
  void RemoveRecordAndLog();

  RemovalView& view_;
  const RemovalPlan& plan_;
  RemovalResult& result_;
  RemovalFiles& files_;
  // The log was in a folder that goes: nothing more is written to it.
  bool logGone_ = false;
  bool keepLog_ = false;
};

void Removal::Log(const char* format, ...) const {
  if (logGone_) return;
  va_list arguments;
  va_start(arguments, format);
  InstallLogFormatList(format, arguments);
  va_end(arguments);
}

void Removal::Keep(const std::string& path, const char* why) {
  result_.kept.push_back(path + " (" + why + ")");
  Log("Kept %s: %s", path.c_str(), why);
}

bool AttributesSayLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The folder whose own trust the path's depends on: the install folder, or the
// plug-in or application-data folder the file lies directly in.
std::string Removal::AreaOf(const std::string& path) const {
  if (LiesIn(path, plan_.installFolder)) return plan_.installFolder;
  size_t end = WithoutBackslash(path).find_last_of('\\');
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A link in place of `root` or of a folder between it and `path` would take the
// removal somewhere else; the name itself is judged where it is opened.
bool Removal::LinkOnTheWay(const std::string& path, const std::string& root) const {
  if (root.empty() || AttributesSayLink(files_.Attributes(WithoutBackslash(root)))) return true;
  std::string name = WithoutBackslash(path);
  for (size_t at = name.find('\\', root.size()); at != std::string::npos; at = name.find('\\', at + 1)) {
    if (AttributesSayLink(files_.Attributes(name.substr(0, at)))) return true;
  }
  return false;
}

// Why the file found is not the one the install left, or nullptr.
const char* Removal::ChangedSince(const InstalledFile& file, const BY_HANDLE_FILE_INFORMATION& found) const {
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder stands where the installed file was";
  if (!file.stateKnown) return "its size and time were not recorded when it was installed";
  uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  if (size != file.size || CompareFileTime(&found.ftLastWriteTime, &file.lastWrite) != 0) {
    return "changed since it was installed";
  }
  return nullptr;
}

// The name is the plain file the install left, reached without a link.
bool Removal::UnchangedNow(const InstalledFile& file) {
  if (LinkOnTheWay(file.path, AreaOf(file.path)) || AttributesSayLink(files_.Attributes(file.path))) {
    return false;
  }
  UniqueFile handle(files_.Open(file.path, FILE_READ_ATTRIBUTES));
  BY_HANDLE_FILE_INFORMATION found;
  return handle && files_.Look(handle.get(), &found) &&
         (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && ChangedSince(file, found) == nullptr;
}

// The link goes, never what it leads to: only through a handle of the link itself.
// Where the system opens what the link leads to even when asked for the link
// (Wine), the handle is not the link, and the link stays.
void Removal::RemoveLink(HANDLE handle, bool handleIsLink, const std::string& path) {
  if (handleIsLink && files_.RemoveOnClose(handle)) {
    Log("Removed the link %s; what it leads to stays", path.c_str());
    return;
  }
  KeepWithProblem(path, "a link in place of what was installed, which cannot be removed without following it");
}

void Removal::ScheduleAtRestart(const InstalledFile& file) {
  if (!UnchangedNow(file)) {
    Keep(file.path, "in use, and not as it was installed");
    return;
  }
  if (MoveFileExA(file.path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    result_.restartNeeded = true;
    Keep(file.path, "in use: removed when Windows restarts");
    return;
  }
  KeepWithProblem(file.path, "in use, and its removal at the next restart could not be arranged");
}

void Removal::RemoveFile(const InstalledFile& file) {
  const std::string& path = file.path;
  if (LinkOnTheWay(path, AreaOf(path))) {
    KeepWithProblem(path, "a folder on the way to it is a link: left alone");
    return;
  }
  DWORD nameAttributes = files_.Attributes(path);
  UniqueFile handle(files_.Open(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  if (!handle) {
    DWORD error = GetLastError();
    if (IsGoneError(error)) {
      Log("Already gone: %s", path.c_str());
    } else if (IsInUseError(error)) {
      ScheduleAtRestart(file);
    } else {
      KeepWithProblem(path, "it cannot be opened");
    }
    return;
  }
  BY_HANDLE_FILE_INFORMATION found;
  if (!files_.Look(handle.get(), &found)) {
    KeepWithProblem(path, "it cannot be looked at");
    return;
  }
  bool handleIsLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (handleIsLink || AttributesSayLink(nameAttributes)) {
    RemoveLink(handle.get(), handleIsLink, path);
    return;
  }
  if (const char* why = ChangedSince(file, found)) {
    Keep(path, why);
    return;
  }
  // A read-only file refuses its removal; its times stay as they are (zero).
  if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = (found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic);
  }
  if (files_.RemoveOnClose(handle.get())) {
    Log("Removed %s", path.c_str());
    return;
  }
  DWORD error = GetLastError();
  handle.reset();
  if (IsInUseError(error)) {
    ScheduleAtRestart(file);
  } else {
    KeepWithProblem(path, "it cannot be removed");
  }
}

bool Removal::Libraries() {
  for (const std::string& library : plan_.systemLibraries) {
    Log("Stays registered: %s lies in the system folder, shared with other programs", library.c_str());
  }
  for (const std::string& library : plan_.libraries) {
    if (Stop()) return false;
    Show(library);
    const InstalledFile* file = nullptr;
    for (const InstalledFile& candidate : plan_.files) {
      if (_stricmp(candidate.path.c_str(), library.c_str()) == 0) file = &candidate;
    }
    // Code that is no longer what the install put there is never run. Held from
    // before the check until the loader has used the name, it cannot be replaced
    // in between.
    UniqueFile held = HoldLibraryFile(library.c_str());
    if (file == nullptr || !held || !UnchangedNow(*file)) {
      Log("Not unregistered: %s is missing or not as it was installed", library.c_str());
      view_.FileDone(true);
      continue;
    }
    bool done = UnregisterLibrary(library.c_str());
    held.reset();
    if (!done) Lower(Problems);
    view_.FileDone(!done);
  }
  return true;
}

bool Removal::Files() {
  for (const InstalledFile& file : plan_.files) {
    if (Stop()) return false;
    Show(file.path, file.stateKnown ? static_cast<int64_t>(file.size) : -1);
    size_t keptBefore = result_.kept.size();
    RemoveFile(file);
    view_.FileDone(result_.kept.size() != keptBefore);
  }
  return true;
}

// Nothing but blank lines and section names.
bool SettingsFileIsEmpty(HANDLE file) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > (1 << 20)) return false;
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!text.empty() && (!ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr) || got != text.size())) {
    return false;
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '[') return false;
  }
  return true;
}

bool Removal::SharedSettings() {
  if (plan_.settingsEntries.empty()) return true;
  if (Stop()) return false;
  const std::string& path = plan_.settingsFile;
  Show(path);
  SettingsFileFacts facts = SettingsFileAnswers(path.c_str());
  if (!facts.exists) {
    view_.FileDone(false);
    return true;
  }
  // Written through its name: a link there would take the writes elsewhere.
  if (const char* refusal = SettingsFileRefusal(facts, false)) {
    KeepWithProblem(path, refusal);
    view_.FileDone(true);
    return true;
  }
  for (const auto& entry : plan_.settingsEntries) {
    char current[MAX_PATH] = "";
    GetPrivateProfileStringA("Setup", entry.first.c_str(), "", current, sizeof current, path.c_str());
    if (current[0] == '\0') continue;
    // Another install, of this product or another, wrote it since: its entry now.
    if (_stricmp(current, entry.second.c_str()) != 0) {
      Log("Settings entry [Setup] %s stays: it names %s", entry.first.c_str(), current);
      continue;
    }
    if (WritePrivateProfileStringA("Setup", entry.first.c_str(), nullptr, path.c_str())) {
      Log("Removed settings entry [Setup] %s from %s", entry.first.c_str(), path.c_str());
    } else {
      KeepWithProblem(path + " [Setup] " + entry.first, "the entry cannot be removed");
    }
  }
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION found = {};
  FileIdentity identity;
  if (file && GetFileInformationByHandle(file.get(), &found)) {
    identity = {found.dwVolumeSerialNumber, found.nFileIndexHigh, found.nFileIndexLow, true};
  }
  if (SameIdentity(identity, facts.identity) && found.nNumberOfLinks == 1 && SettingsFileIsEmpty(file.get())) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
      Log("Removed the settings file %s, which holds nothing more", path.c_str());
    }
  }
  view_.FileDone(false);
  return true;
}

bool Removal::LinkSchemes() {
  std::vector<std::string> installed;
  for (const InstalledFile& file : plan_.files) installed.push_back(file.path);
  for (const std::string& scheme : plan_.linkSchemes) {
    if (Stop()) return false;
    std::string key = "HKEY_LOCAL_MACHINE\\Software\\Classes\\" + scheme;
    Show(key);
    switch (UnregisterUrlProtocol(scheme, installed)) {
      case SchemeRemoval::Removed:
        Log("Removed the link scheme %s (%s)", scheme.c_str(), key.c_str());
        break;
      case SchemeRemoval::Absent:
        break;
      case SchemeRemoval::NotOurs:
        Log("Link scheme %s stays: it opens another program now", scheme.c_str());
        break;
      case SchemeRemoval::Failed:
        KeepWithProblem(key, "the link scheme cannot be removed");
        break;
    }
    view_.FileDone(false);
  }
  return true;
}

Removal::FolderState Removal::RemoveFolder(const std::string& folder) {
  std::string path = WithoutBackslash(folder);
  // Below the install folder the way down must hold no link; the folder itself is
  // judged as it is opened.
  if (LiesIn(folder, plan_.installFolder) && LinkOnTheWay(path, plan_.installFolder)) {
    KeepWithProblem(folder, "a folder on the way to it is a link: left alone");
    return FolderState::Reported;
  }
  DWORD nameAttributes = files_.Attributes(path);
  if (nameAttributes == INVALID_FILE_ATTRIBUTES && IsGoneError(GetLastError())) return FolderState::Gone;
  UniqueFile handle(files_.Open(path, DELETE | FILE_READ_ATTRIBUTES));
  BY_HANDLE_FILE_INFORMATION found = {};
  if (!handle || !files_.Look(handle.get(), &found)) return FolderState::Holding;
  bool handleIsLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (handleIsLink || AttributesSayLink(nameAttributes)) {
    RemoveLink(handle.get(), handleIsLink, folder);
    return FolderState::Reported;
  }
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    Keep(folder, "a file stands where the folder was");
    return FolderState::Reported;
  }
  // A folder that is not empty refuses, which is the point: only empty ones go.
  if (!files_.RemoveOnClose(handle.get())) {
    return FolderState::Holding;
  }
  handle.reset();
  Log("Removed the folder %s", folder.c_str());
  return FolderState::Gone;
}

void Removal::RemoveRecordAndLog() {
  UniqueFile record(files_.Open(plan_.recordPath, DELETE | FILE_READ_ATTRIBUTES));
  BY_HANDLE_FILE_INFORMATION found;
  if (!record || !files_.Look(record.get(), &found) ||
      (found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      !files_.RemoveOnClose(record.get())) {
    KeepWithProblem(plan_.recordPath, "the installation record cannot be removed");
  }
  record.reset();

  // A log in a folder that goes goes with it, after its last line.
  if (keepLog_) return;
  std::string log = InstallLogPath();
  bool inOurFolders = LiesIn(log, plan_.installFolder);
  for (const std::string& folder : plan_.createdFolders) inOurFolders = inOurFolders || LiesIn(log, folder);
  if (log.empty() || !inOurFolders) return;
  InstallLogFormat("Removing the log %s with its folder", log.c_str());
  CloseInstallLog();
  logGone_ = true;
  DeleteFileA(log.c_str());
}

void Removal::FoldersRecordAndEntry() {
  // Deepest first, so that a folder is empty of the folders it held.
  std::vector<std::string> folders = plan_.createdFolders;
  auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '\\'); };
  std::stable_sort(folders.begin(), folders.end(),
                   [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  std::vector<std::string> holding;
  for (const std::string& folder : folders) {
    if (RemoveFolder(folder) == FolderState::Holding) holding.push_back(folder);
  }

  RemoveRecordAndLog();
  // The folders that held the record and the log, and those above them.
  for (const std::string& folder : holding) {
    if (RemoveFolder(folder) != FolderState::Holding) continue;
    // After the files in use, deepest first: at the restart it goes if it is empty by then.
    if (result_.restartNeeded && MoveFileExA(WithoutBackslash(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      Keep(folder, "not empty: removed when Windows restarts, if empty by then");
    } else {
      Keep(folder, "holds what this installation did not put there");
    }
  }

  switch (RemoveUninstallEntry(plan_.installFolder, plan_.productId)) {
    case EntryRemoval::Removed:
      Log("Removed the Uninstall entry");
      break;
    case EntryRemoval::Absent:
      break;
    case EntryRemoval::NotOurs:
      Log("The Uninstall entry stays: it belongs to an install in another folder");
      break;
    case EntryRemoval::Failed:
      KeepWithProblem("the Uninstall entry", "it cannot be removed");
      break;
  }
}

}  // namespace

DWORD RemovalFiles::Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

HANDLE RemovalFiles::Open(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool RemovalFiles::Look(HANDLE handle, BY_HANDLE_FILE_INFORMATION* found) {
  return GetFileInformationByHandle(handle, found) != FALSE;
}

bool RemovalFiles::RemoveOnClose(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

std::vector<std::string> RemoveLeftovers(RemovalView& view, const RemovalPlan& earlier,
                                         const std::vector<std::string>& listed,
                                         const std::vector<std::string>& copied) {
  auto holds = [](const std::vector<std::string>& paths, const std::string& path) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& other) { return _stricmp(other.c_str(), path.c_str()) == 0; });
  };
  // Looked up once for every file of the earlier install: as sets, not lists, or an
  // upgrade of a few thousand files compares every path with every other one.
  const PathSet listedPaths(listed.begin(), listed.end());
  const PathSet copiedPaths(copied.begin(), copied.end());
  std::vector<std::string> keep;
  RemovalPlan leftover;
  leftover.installFolder = earlier.installFolder;
  RemovalFiles files;
  RemovalResult result;
  Removal removal(view, leftover, result, files);
  for (const InstalledFile& file : earlier.files) {
    if (listedPaths.count(file.path) == 0) {
      leftover.files.push_back(file);
      if (holds(earlier.libraries, file.path)) leftover.libraries.push_back(file.path);
    } else if (copiedPaths.count(file.path) == 0 && removal.UnchangedNow(file)) {
      keep.push_back(file.path);
    }
  }
  for (const InstalledFile& file : leftover.files) {
    InstallLogFormat("Left by the earlier install and no longer listed: %s", file.path.c_str());
  }
  if (!leftover.files.empty() && removal.Libraries()) removal.Files();
  return keep;
}

RemovalResult RemoveMovedInstall(RemovalView& view, const std::string& earlierFolder, const std::string& newFolder,
                                 const std::string& productId, const std::vector<std::string>& keep,
                                 const std::vector<std::string>& copied, std::vector<std::string>& carried) {
  RemovalResult result;
  RemovalPlan plan = ReadRemovalPlan(earlierFolder.c_str());
  if (plan.refusal.empty() && _stricmp(plan.productId.c_str(), productId.c_str()) != 0) {
    plan.refusal = "its record is another product's";
  }
  if (!plan.refusal.empty()) {
    result.refusal = plan.refusal;
    InstallLogFormat("The earlier install in %s stays: %s", earlierFolder.c_str(), plan.refusal.c_str());
    return result;
  }
  InstallLogFormat("Removing the earlier install in %s, which the new one in %s replaces", plan.installFolder.c_str(),
                   newFolder.c_str());
  const PathSet keptPaths(keep.begin(), keep.end());
  const PathSet copiedPaths(copied.begin(), copied.end());
  auto kept = [&](const std::string& path) { return keptPaths.count(path) != 0; };
  RemovalFiles access;
  Removal removal(view, plan, result, access);
  removal.KeepLog();
  std::vector<InstalledFile> files;
  for (const InstalledFile& file : plan.files) {
    if (!kept(file.path)) {
      files.push_back(file);
      continue;
    }
    InstallLogFormat("Stays: %s belongs to the new install as well", file.path.c_str());
    if (copiedPaths.count(file.path) == 0 && removal.UnchangedNow(file)) carried.push_back(file.path);
  }
  plan.files = files;
  std::vector<std::string> libraries;
  for (const std::string& library : plan.libraries) {
    if (!kept(library)) libraries.push_back(library);
  }
  plan.libraries = libraries;
  // A folder on the way to what the new install holds stays, empty or not.
  const std::string target = WithBackslash(newFolder);
  std::vector<std::string> folders;
  for (const std::string& folder : plan.createdFolders) {
    bool onTheWay = LiesIn(target, folder) || _stricmp(target.c_str(), folder.c_str()) == 0;
    for (const std::string& path : keep) onTheWay = onTheWay || LiesIn(path, folder);
    if (!onTheWay) folders.push_back(folder);
  }
  plan.createdFolders = folders;

  result.ending = RemovalResult::Stopped;
  if (!removal.Libraries() || !removal.Files() || !removal.SharedSettings() || !removal.LinkSchemes()) {
    InstallLog("A request to stop reached the removal of the earlier install: its record stays");
    return result;
  }
  // The earlier install's own uninstall program, which its record does not list;
  // the folder is trusted, and a link of that name goes as a link.
  const std::string program = UninstallProgramPath(plan.installFolder.c_str());
  const DWORD attributes = GetFileAttributesA(program.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !kept(program)) {
    if (DeleteFileA(program.c_str())) InstallLogFormat("Removed %s", program.c_str());
  }
  removal.FoldersRecordAndEntry();
  result.ending = RemovalResult::Completed;
  for (const std::string& item : result.kept) InstallLogFormat("Kept of the earlier install: %s", item.c_str());
  return result;
}

RemovalResult RunRemoval(RemovalView& view, const char* installFolder) {
  RemovalFiles files;
  return RunRemoval(view, installFolder, files);
}

RemovalResult RunRemoval(RemovalView& view, const char* installFolder, RemovalFiles& files) {
  RemovalResult result;
  RemovalPlan plan = ReadRemovalPlan(installFolder);
  if (!plan.refusal.empty()) {
    result.outcome = Serious;
    result.refusal = plan.refusal;
    InstallLogFormat("Nothing removed: %s", plan.refusal.c_str());
    if (IsDriveRoot(installFolder)) {
      const std::string root = WithBackslash(installFolder);
      InstallLogFormat("An install in the drive root %s keeps its record where other accounts may add and replace "
                       "files, so it is never trusted. Remove by hand: what %s%s lists (read it as text; run "
                       "nothing it names), then that record, %s%s, and the Uninstall entry %s",
                       root.c_str(), root.c_str(), kInstallRecordName, root.c_str(), kUninstallProgramName,
                       kUninstallDisplayName);
    }
    return result;
  }
  InstallLogFormat("Removing the installation in %s", plan.installFolder.c_str());

  Removal removal(view, plan, result, files);
  result.ending = RemovalResult::Stopped;
  // The libraries are unregistered while their files are still there.
  if (!removal.Libraries() || !removal.Files() || !removal.SharedSettings() || !removal.LinkSchemes()) {
    InstallLog("A request to stop reached the removal: the record and the Uninstall entry stay");
    view.Stopped();
    return result;
  }
  removal.FoldersRecordAndEntry();
  result.ending = RemovalResult::Completed;
  view.Finished(result.outcome);
  return result;
}
