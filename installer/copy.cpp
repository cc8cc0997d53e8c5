#include "copy.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <winternl.h>

#include "context.h"
#include "directories.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "plugin_folders.h"
#include "record.h"
#include "registration.h"
#include "resource.h"
#include "rollback.h"
#include "syslib.h"
#include "view.h"
#include "texts.h"

namespace {

// The one open search of NextSourceMatch and the folder its names belong to.
UniqueFind sourceSearch;
char sourceSearchFolder[MAX_PATH];

// What the search said about the last file it found: its size and attributes come
// from there, which spares opening every source once more before its copy.
char lastMatch[MAX_PATH];
WIN32_FIND_DATAA lastMatchData;

const WIN32_FIND_DATAA* SearchDataOf(const char* source) {
  return lastMatch[0] != '\0' && _stricmp(source, lastMatch) == 0 ? &lastMatchData : nullptr;
}

void LowerOutcome(InstallOutcomeValue outcome) {
  if (outcome < Context.InstallOutcome) Context.InstallOutcome = outcome;
}

bool HasExtension(const char* path, const char* extension) {
  const char* dot = strrchr(FileNameOf(path), '.');
  return dot != nullptr && _stricmp(dot, extension) == 0;
}

void ShowCopyError(InstallView& view, int textId, const char* extra) {
  char message[kScratchSize];
  ComposeText(textId, extra, message, sizeof message);
  view.Notice(message, NoticeStyle::Error);
}

// Free bytes for the caller on the volume of `folder`; 0 when it cannot be told.
int64_t FreeSpace(const char* folder) {
  ULARGE_INTEGER available = {};
  FailCriticalErrors guard;
  if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr)) return 0;
  return static_cast<int64_t>(available.QuadPart);
}

bool ReadFileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
  UniqueFile file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() && GetFileInformationByHandle(file.get(), information);
}

bool CanOpenForReading(const char* path) {
  UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

// The file's index on its volume alone: GetFileInformationByHandle also asks for
// the volume's serial number, which under Wine is a round trip to the mount manager
// for each of the two files of every copy over an existing target. Two files whose
// indexes differ are not one file; only equal ones need their volumes compared.
bool ReadFileIndex(HANDLE file, ULONGLONG* index) {
  using QueryFn = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);
  auto query = LookUpEntry<QueryFn>(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile");
  IO_STATUS_BLOCK status = {};
  FILE_INTERNAL_INFORMATION internal = {};
  if (query == nullptr || query(file, &status, &internal, sizeof internal, FileInternalInformation) < 0) return false;
  *index = static_cast<ULONGLONG>(internal.IndexNumber.QuadPart);
  return true;
}

bool IndexesDiffer(const char* source, const char* target) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  UniqueFile first(CreateFileA(source, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  UniqueFile second(CreateFileA(target, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ULONGLONG one = 0;
  ULONGLONG other = 0;
  return first.valid() && second.valid() && ReadFileIndex(first.get(), &one) && ReadFileIndex(second.get(), &other) &&
         one != other;
}

// The text comparison misses another spelling of one file (a drive letter mapped
// to a folder, a folder link, a short name); deleting such a target deletes the
// source. Volume and file index name the file whatever the spelling.
bool IsSameFile(const char* source, const char* target) {
  if (IndexesDiffer(source, target)) return false;
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  if (!ReadFileIdentity(target, &second) || !ReadFileIdentity(source, &first)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
};
using PathSet = std::set<std::string, PathLess>;

// The files of this copy phase that go in at the next restart.
int replacementsAtRestart = 0;

// The files an earlier install of the product put where this phase copies; null
// when there is none. A set: every file of an upgrade is looked up in it.
const PathSet* earlierFiles = nullptr;

bool IsEarlierFile(const char* path) { return earlierFiles != nullptr && earlierFiles->count(path) != 0; }

// A file a running program holds: it cannot be opened for writing, let alone deleted.
bool IsInUse(const char* path) {
  UniqueFile file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) return false;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_USER_MAPPED_FILE || error == ERROR_LOCK_VIOLATION;
}

// Copies `source` beside `target`, under a fresh name in the same folder (so that
// the restart's rename stays on one volume), and asks Windows to put it in the
// target's place at the next restart. The fresh name is made by the system, never
// one that stood there before. `staged` (MAX_PATH bytes) gets the copy's path.
bool ReplaceAtRestart(const char* source, const char* target, char* staged) {
  char folder[MAX_PATH];
  CopyText(folder, sizeof folder, target);
  folder[FileNameOf(target) - target] = '\0';
  if (GetTempFileNameA(folder, "vlx", 0, staged) == 0) {
    staged[0] = '\0';
    return false;
  }
  if (CopyFileA(source, staged, FALSE) &&
      MoveFileExA(staged, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  InstallLogFormat("%s is in use and cannot be replaced at the next restart either (error %lu)", target,
                   GetLastError());
  DeleteFileA(staged);
  staged[0] = '\0';
  return false;
}

CopyResult SourceNotFound(InstallView& view, const char* source) {
  ShowCopyError(view, IDS_SOURCE_NOT_FOUND, source);
  InstallLog("Copy fail 3");
  return Failed;
}

// The copy proper. `copyCallFailed` tells the caller that the system's copy itself
// failed, which the result alone (Skipped) does not.
CopyResult CopyFileChecked(InstallView& view, const SetupPlan& plan, const char* source, const char* target,
                           bool* copyCallFailed, std::vector<std::string>* installed, InstallJournal* journal) {
  *copyCallFailed = false;
  // The copy that waits for the restart to take the target's place, when there is one.
  char staged[MAX_PATH] = "";
  InstallLogFormat("Copying %s to %s", source, target);
  if (_stricmp(source, target) == 0) {
    InstallLog("Copy fail 1");
    return Failed;
  }
  // A source the search has just found is there, and most targets are new: such a
  // copy is tried first, never replacing anything, which spares looking up names
  // that are not there (a folder read each under Wine). Whatever stands in its
  // way takes the careful road below, and so does a file the earlier install put
  // there, which is most likely still there for such a copy to fail on.
  const bool searched = SearchDataOf(source) != nullptr;
  if (!searched || IsEarlierFile(target) || !CopyFileA(source, target, TRUE)) {
    // A target that is not there yet has no attributes to reset and cannot be the
    // source: nothing to try and nothing to report.
    bool targetExists = GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES;
    if (targetExists && IsSameFile(source, target)) {
      InstallLog("Copy fail 1");
      return Failed;
    }
    // Kept as it is, attributes and all, so that a rollback can put it back; what
    // cannot be kept is replaced as before.
    const bool kept = targetExists && journal != nullptr && journal->KeepFile(target) == InstallJournal::KeepResult::Kept;
    if (kept) targetExists = false;
    if (targetExists && !SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL)) InstallLog("Unable to set attributes");
    bool deleted = !(targetExists && FileExists(target)) || DeleteFileIfPresent(target);
    // Unattended, a file of the earlier install that a running program holds is
    // replaced at the next restart instead of failing the upgrade; the dialog asks
    // the person instead.
    if (!deleted && view.Unattended() && IsEarlierFile(target) && (searched || FileExists(source)) && IsInUse(target) &&
        ReplaceAtRestart(source, target, staged)) {
      InstallLogFormat("%s is in use: %s replaces it at the next restart", target, staged);
      ++replacementsAtRestart;
    } else if (!deleted) {
      ShowCopyError(view, IDS_ERROR_REMOVING, target);
      InstallLog("Copy fail 2");
      return Failed;
    }
    if (staged[0] == '\0' && !searched && !FileExists(source)) return SourceNotFound(view, source);
    if (staged[0] == '\0' && !CopyFileA(source, target, FALSE)) {
      DWORD error = GetLastError();
      if (searched && !FileExists(source)) return SourceNotFound(view, source);
      // The search spared the open that finds a source no one may read; such a source
      // is reported as before, and may be retried.
      if (searched && !CanOpenForReading(source)) {
        char message[kScratchSize];
        ComposeText(IDS_ERROR_OPENING_SOURCE, source, message, sizeof message);
        view.Notice(message, NoticeStyle::Alert);
        return CannotOpen;
      }
      char systemText[1000] = "";
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, LANG_USER_DEFAULT,
                     systemText, sizeof systemText, nullptr);
      TrimTrailingWhite(systemText);
      char message[kScratchSize];
      CopyText(message, sizeof message, LoadText(IDS_ERROR_COPYING).c_str());
      for (const char* part : std::initializer_list<const char*>{source, "\n To \n", target, " [", systemText, "]"}) {
        AppendText(message, sizeof message, part);
      }
      view.Notice(message, NoticeStyle::Error);
      InstallLog("Copy fail 4");
      *copyCallFailed = true;
      return Skipped;
    }
  }
  InstallLog("Copy OK 1");
  if (journal != nullptr && staged[0] != '\0') {
    journal->StagedForRestart(staged, target);
  } else if (journal != nullptr) {
    journal->MadeFile(target);
  }
  // A read-only source must not give a read-only target. The copy takes the source's
  // attributes, so a source the search saw without such bits needs no reset.
  const WIN32_FIND_DATAA* found = SearchDataOf(source);
  constexpr DWORD kKeptByCopy = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // What is recorded and reset is the file that will stand at the target.
  const char* installedFile = staged[0] != '\0' ? staged : target;
  if (found == nullptr || (found->dwFileAttributes & kKeptByCopy) != 0) {
    SetFileAttributesA(installedFile, FILE_ATTRIBUTE_NORMAL);
  }
  // What lies in the shared system folders is never removed by an uninstall.
  if (ContainsNoCase(target, Context.WindowsFolder) < 0 && ContainsNoCase(target, Context.SystemFolder) < 0) {
    RecordFileState(RecordEntry("Files", target), installedFile);
  }
  if (installed != nullptr) installed->push_back(target);
  bool registered = RegisterIfListed(view, target, plan.registrations, journal);
  RecordFileLocation(view, target, plan.filesToRecord, journal);
  InstallLog(registered ? "Copy Completely OK" : "Copy Failed");
  return registered ? Copied : Failed;
}

// What the phase does once a file has been handled.
enum FileStep { NextFile, RetryFile, StopPhase };

// Counts a file copied or skipped; after a failure, asks what to do and lowers
// the outcome.
FileStep StepAfter(InstallView& view, const char* source, CopyResult result) {
  switch (result) {
    case Copied:
      view.FileDone(false);
      return NextFile;
    case Skipped:
      view.FileDone(true);
      return NextFile;
    case Cancelled:
      view.Stopped();
      return StopPhase;
    case Failed:
    case CannotOpen:
      break;
  }
  LowerOutcome(Problems);
  FileChoice choice = view.AskAfterFailure(source);
  if (choice == FileChoice::Cancel) return StopPhase;
  if (choice == FileChoice::Retry) return RetryFile;
  // A program or library left out may keep the product from running.
  if (HasExtension(source, ".dll") || HasExtension(source, ".exe")) LowerOutcome(Serious);
  return NextFile;
}

}  // namespace

void CloseSourceSearch() {
  sourceSearch.reset();
  lastMatch[0] = '\0';
}

bool NextSourceMatch(const char* pattern, bool start, char* match) {
  match[0] = '\0';
  FailCriticalErrors guard;
  WIN32_FIND_DATAA found;
  if (start) {
    CloseSourceSearch();
    CopyText(sourceSearchFolder, sizeof sourceSearchFolder, pattern);
    size_t folderLength = static_cast<size_t>(FileNameOf(pattern) - pattern);
    if (folderLength >= sizeof sourceSearchFolder) return false;
    sourceSearchFolder[folderLength] = '\0';
    sourceSearch.reset(FindFirstFileA(pattern, &found));
    if (!sourceSearch) return false;
  } else if (!sourceSearch || !FindNextFileA(sourceSearch.get(), &found)) {
    CloseSourceSearch();
    return false;
  }
  for (;;) {
    // Folders are passed over, and so is a name that makes too long a path; that one
    // is a file missing from the install, so it is logged and lowers the outcome.
    bool tooLong = false;
    if (SourceMatchPath(sourceSearchFolder, found, match, &tooLong)) {
      CopyText(lastMatch, sizeof lastMatch, match);
      lastMatchData = found;
      return true;
    }
    if (tooLong) {
      InstallLogFormat("Passing over %s%s: the path is too long", sourceSearchFolder, found.cFileName);
      LowerOutcome(Problems);
    }
    if (!FindNextFileA(sourceSearch.get(), &found)) break;
  }
  match[0] = '\0';
  CloseSourceSearch();
  return false;
}

CopyResult CopyOneFile(InstallView& view, const SetupPlan& plan, const char* source, const char* target) {
  bool copyCallFailed = false;
  return CopyFileChecked(view, plan, source, target, &copyCallFailed, nullptr, nullptr);
}

CopyResult InstallOneFile(InstallView& view, const SetupPlan& plan, const char* source, const FileRecord& record,
                          std::vector<std::string>* installed, InstallJournal* journal) {
  view.FileSize(-1);
  // The search passes folders over; only a name it did not find is looked up.
  const WIN32_FIND_DATAA* found = SearchDataOf(source);
  if (found == nullptr && IsFolder(source)) return Skipped;

  if (view.StopRequested()) return Cancelled;
  if (!record.selected) return Skipped;

  const char* name = FileNameOf(source);
  // Known before the file is shown, so that the view can tell a long copy.
  int64_t fileSize = -1;
  if (found != nullptr) {
    fileSize = static_cast<int64_t>((static_cast<uint64_t>(found->nFileSizeHigh) << 32) | found->nFileSizeLow);
    view.FileSize(fileSize);
  }
  view.ShowFile(source);

  if (found == nullptr) {
    UniqueFile file(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      char message[kScratchSize];
      ComposeText(IDS_ERROR_OPENING_SOURCE, source, message, sizeof message);
      view.Notice(message, NoticeStyle::Alert);
      return CannotOpen;
    }
    LARGE_INTEGER size = {};
    fileSize = GetFileSizeEx(file.get(), &size) ? size.QuadPart : 0;
    view.FileSize(fileSize);
  }

  if (record.directoryIndex >= plan.directories.size()) return Skipped;
  const DirectoryEntry& directory = plan.directories[record.directoryIndex];
  // A folder the system could not name has no place for files.
  if (directory.path[0] == '\0') return Skipped;
  char target[MAX_PATH];
  if (!JoinPath(target, sizeof target, directory.path, name)) {
    InstallLogFormat("Copying %s: the target path is too long", source);
    return Failed;
  }

  // Files in the shared system folders are never replaced.
  if (record.origin == FixedFolder && FileExists(target)) return Skipped;
  // A browser loads only a plug-in built for its own machine.
  if (record.origin == PluginFolder && !PluginFitsFolder(source, directory.path)) return Skipped;

  if (record.askFirst) {
    char question[kScratchSize];
    snprintf(question, sizeof question, "Copy %s [%" PRId64 " bytes]?\n(%" PRId64 " bytes free)", name,
             fileSize, FreeSpace(directory.path));
    ViewAnswer answer = view.Ask(question, false);
    if (answer == ViewAnswer::Stop) return Cancelled;
    if (answer != ViewAnswer::Yes) return Skipped;
  }

  bool copyCallFailed = false;
  CopyResult result = CopyFileChecked(view, plan, source, target, &copyCallFailed, installed, journal);
  // The phase goes on without asking, but the run must not end reported as clean.
  if (copyCallFailed) LowerOutcome(Problems);
  return result;
}

int ReplacementsAtRestart() { return replacementsAtRestart; }

bool RunCopyPhase(InstallView& view, const SetupPlan& plan, std::vector<std::string>* installed,
                  const std::vector<std::string>* earlierInstall, InstallJournal* journal) {
  SetCurrentFolderAbsolute(Context.SourceFolder);
  replacementsAtRestart = 0;
  // Only for this phase: the list is the caller's.
  struct EarlierFiles {
    explicit EarlierFiles(const std::vector<std::string>* files) {
      if (files != nullptr) paths.insert(files->begin(), files->end());
      earlierFiles = files != nullptr ? &paths : nullptr;
    }
    ~EarlierFiles() { earlierFiles = nullptr; }
    PathSet paths;
  } during(earlierInstall);

  for (int disk = 0; disk < static_cast<int>(plan.disks.size()); ++disk) {
    if (disk > 0 && plan.disks[disk].label[0] == '\0') break;
    for (const FileRecord& record : plan.disks[disk].records) {
      if (record.sourcePattern[0] == '\0') break;
      char source[MAX_PATH];
      bool matched = NextSourceMatch(record.sourcePattern, true, source);
      // Unattended, nobody reads the finish page: a line of the script that the
      // medium does not carry must not end as a complete install.
      if (!matched && record.selected && view.Unattended()) {
        InstallLogFormat("No file on the medium matches %s (disk %d)", record.sourcePattern, disk + 1);
        LowerOutcome(HasExtension(record.sourcePattern, ".dll") || HasExtension(record.sourcePattern, ".exe")
                         ? Serious
                         : Problems);
      }
      for (bool found = matched; found; found = NextSourceMatch(record.sourcePattern, false, source)) {
        FileStep step = StepAfter(view, source, InstallOneFile(view, plan, source, record, installed, journal));
        while (step == RetryFile) {
          step = StepAfter(view, source, InstallOneFile(view, plan, source, record, installed, journal));
        }
        if (step == StopPhase) {
          CloseSourceSearch();
          return false;
        }
      }
      CloseSourceSearch();
    }
  }
  return true;
}
