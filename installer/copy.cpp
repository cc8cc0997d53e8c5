#include "copy.h"

#include <shellapi.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "context.h"
#include "directories.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "progress.h"
#include "record.h"
#include "registration.h"
#include "resource.h"
#include "status.h"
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

// A copy about as long as the display's repaint interval, or longer.
constexpr DWORD kLargeFileBytes = 16u << 20;

// The shell icon of the last .exe; freed when the next one replaces it.
UniqueIcon shellIcon;

void LowerOutcome(InstallOutcomeValue outcome) {
  if (outcome < Context.InstallOutcome) Context.InstallOutcome = outcome;
}

bool HasExtension(const char* path, const char* extension) {
  const char* dot = strrchr(FileNameOf(path), '.');
  return dot != nullptr && _stricmp(dot, extension) == 0;
}

// A message box of the copy: owned by the dialog, error icon.
void ShowCopyError(HWND dialog, const char* message) { TitledMessage(dialog, message, MB_OK | MB_ICONHAND); }

void ShowCopyError(HWND dialog, int textId, const char* extra) {
  char message[kScratchSize];
  CopyText(message, sizeof message, LoadText(textId));
  AppendText(message, sizeof message, extra);
  ShowCopyError(dialog, message);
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

// The text comparison misses another spelling of one file (a drive letter mapped
// to a folder, a folder link, a short name); deleting such a target deletes the
// source. Volume and file index name the file whatever the spelling.
bool IsSameFile(const char* source, const char* target) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  if (!ReadFileIdentity(target, &second) || !ReadFileIdentity(source, &first)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The copy proper. `copyCallFailed` tells the caller that the system's copy itself
// failed, which the result alone (Skipped) does not.
CopyResult CopyFileChecked(HWND dialog, const char* source, const char* target, bool* copyCallFailed) {
  *copyCallFailed = false;
  InstallLogFormat("Copying %s to %s", source, target);
  // A target that is not there yet has no attributes to reset and cannot be the
  // source: nothing to try and nothing to report.
  bool targetExists = GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES;
  if (_stricmp(source, target) == 0 || (targetExists && IsSameFile(source, target))) {
    InstallLog("Copy fail 1");
    return Failed;
  }
  if (targetExists && !SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL)) InstallLog("Unable to set attributes");
  if (targetExists && FileExists(target) && !DeleteFileIfPresent(target)) {
    ShowCopyError(dialog, IDS_ERROR_REMOVING, target);
    InstallLog("Copy fail 2");
    return Failed;
  }
  if (!FileExists(source)) {
    ShowCopyError(dialog, IDS_SOURCE_NOT_FOUND, source);
    InstallLog("Copy fail 3");
    return Failed;
  }
  if (!CopyFileA(source, target, FALSE)) {
    DWORD error = GetLastError();
    // The search spared the open that finds a source no one may read; such a source
    // is reported as before, and may be retried.
    if (SearchDataOf(source) != nullptr && !CanOpenForReading(source)) {
      StatusText(dialog, IDS_ERROR_OPENING_SOURCE, true, source);
      return CannotOpen;
    }
    char systemText[1000] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, LANG_USER_DEFAULT,
                   systemText, sizeof systemText, nullptr);
    TrimTrailingWhite(systemText);
    char message[kScratchSize];
    CopyText(message, sizeof message, LoadText(IDS_ERROR_COPYING));
    for (const char* part : std::initializer_list<const char*>{source, "\n To \n", target, " [", systemText, "]"}) {
      AppendText(message, sizeof message, part);
    }
    ShowCopyError(dialog, message);
    InstallLog("Copy fail 4");
    *copyCallFailed = true;
    return Skipped;
  }
  InstallLog("Copy OK 1");
  // A read-only source must not give a read-only target. The copy takes the source's
  // attributes, so a source the search saw without such bits needs no reset.
  const WIN32_FIND_DATAA* found = SearchDataOf(source);
  constexpr DWORD kKeptByCopy = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (found == nullptr || (found->dwFileAttributes & kKeptByCopy) != 0) {
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
  }
  // What lies in the shared system folders is never removed by an uninstall.
  if (ContainsNoCase(target, Context.WindowsFolder) < 0 && ContainsNoCase(target, Context.SystemFolder) < 0) {
    RecordEntry("Files", target);
  }
  bool registered = RegisterIfListed(dialog, target);
  RecordFileLocation(dialog, target);
  InstallLog(registered ? "Copy Completely OK" : "Copy Failed");
  return registered ? Copied : Failed;
}

// What the phase does once a file has been handled.
enum FileStep { NextFile, RetryFile, StopPhase };

// Counts a file copied or skipped; after a failure, offers Retry, Skip File and
// Cancel and lowers the outcome.
FileStep StepAfter(HWND dialog, const char* source, CopyResult result) {
  switch (result) {
    case Copied:
      AdvanceProgress(dialog);
      return NextFile;
    case Skipped:
      StatusText(dialog, IDS_PLEASE_WAIT, false, nullptr);
      AdvanceProgress(dialog);
      return NextFile;
    case Cancelled:
      Context.UiState = Aborted;
      EndDialog(dialog, 0);
      return StopPhase;
    case Failed:
    case CannotOpen:
      break;
  }
  Context.UiState = Busy;
  LowerOutcome(Problems);
  UserRequestValue choice = WaitForUserChoice(dialog);
  if (choice == Cancel) return StopPhase;
  SetDlgItemTextA(dialog, IDOK, LoadText(IDS_INSTALL));
  if (choice == Proceed) return RetryFile;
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
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CopyText(match, MAX_PATH, sourceSearchFolder);
      if (AppendText(match, MAX_PATH, found.cFileName)) {
        CopyText(lastMatch, sizeof lastMatch, match);
        lastMatchData = found;
        return true;
      }
      InstallLogFormat("Passing over %s%s: the path is too long", sourceSearchFolder, found.cFileName);
      LowerOutcome(Problems);
    }
    if (!FindNextFileA(sourceSearch.get(), &found)) break;
  }
  match[0] = '\0';
  CloseSourceSearch();
  return false;
}

int FileTypeIconResource(const char* source) {
  if (HasExtension(source, ".exe")) return IDI_PROGRAM;
  if (ContainsNoCase(source, ".str") >= 0) return IDI_TEXT_FILE;
  if (ContainsNoCase(source, ".dll") >= 0) return IDI_LIBRARY;
  if (ContainsNoCase(source, ".hlp") >= 0) return IDI_HELP_FILE;
  return IDI_OTHER_FILE;
}

HICON FileTypeIcon(const char* source) {
  if (HasExtension(source, ".exe")) {
    SHFILEINFOA info = {};
    if (SHGetFileInfoA(source, 0, &info, sizeof info, SHGFI_ICON) != 0 && info.hIcon != nullptr) {
      // The previous shell icon is no longer shown once the caller takes this one.
      shellIcon.reset(info.hIcon);
      return info.hIcon;
    }
  }
  return ProgramIcon(FileTypeIconResource(source));
}

bool PollCancel(HWND dialog) {
  Context.UiState = Busy;
  Context.UserRequest = Proceed;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (message.message == WM_QUIT) {
      Context.UserRequest = Cancel;
      break;
    }
    // Gone before it could be taken (a hook of the thread took it): nothing left to do.
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
    if (message.message == WM_QUIT) {
      // Taken by the second look: leave it for the loop that owns it.
      PostQuitMessage(static_cast<int>(message.wParam));
      Context.UserRequest = Cancel;
      break;
    }
    if (dialog == nullptr || !IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (Context.UserRequest == Cancel) break;
  }
  Context.UiState = Ready;
  return Context.UserRequest == Cancel;
}

UserRequestValue WaitForUserChoice(HWND dialog) {
  RepaintCopyDisplay(dialog, true);
  ShowControl(dialog, IDC_SKIP_FILE, true);
  ShowControl(dialog, IDOK, true);
  EnableControl(dialog, IDOK, true);
  EnableControl(dialog, IDCANCEL, true);
  SetDefaultButton(dialog, IDCANCEL);
  SetFocus(DialogControl(dialog, IDCANCEL));
  SetDlgItemTextA(dialog, IDOK, LoadText(IDS_RETRY));
  Context.UserRequest = NoRequest;

  MSG message;
  for (;;) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      // The quit request belongs to the outermost loop; pass it on.
      PostQuitMessage(static_cast<int>(message.wParam));
      Context.UserRequest = NoRequest;
      break;
    }
    if (got == -1) break;
    if (dialog == nullptr || !IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    UserRequestValue request = Context.UserRequest;
    if (request == Proceed || request == Cancel || request == Skip) break;
  }
  EnableControl(dialog, IDOK, false);
  ShowControl(dialog, IDC_SKIP_FILE, false);
  return Context.UserRequest;
}

CopyResult CopyOneFile(HWND dialog, const char* source, const char* target) {
  bool copyCallFailed = false;
  return CopyFileChecked(dialog, source, target, &copyCallFailed);
}

CopyResult InstallOneFile(HWND dialog, const char* source, const FileRecord& record) {
  Progress.currentFileSize = -1;
  if (IsFolder(source)) return Skipped;

  // A quit settled while no poll was running (Cancel pressed while a question without
  // owner was open) stops the phase here as well: its dialog has already gone.
  if (PollCancel(dialog) || Context.quitConfirmed) {
    if (Context.quitConfirmed || ConfirmQuit(dialog)) {
      Context.quitConfirmed = true;
      Context.UserRequest = Cancel;
      return Cancelled;
    }
  }
  if (!record.selected) return Skipped;

  const char* name = FileNameOf(source);
  Context.CurrentIcon = FileTypeIcon(source);
  DrawStatusIcon(dialog, Context.CurrentIcon, false, IDC_STATUS_ICON);
  char status[kScratchSize];
  CopyText(status, sizeof status, LoadText(IDS_COPYING));
  AppendText(status, sizeof status, name);
  SetStatusLineSoon(dialog, status);
  // Small files come faster than a person reads their names; a large one, or one of
  // unknown size, may take a while and is named before its copy starts.
  const WIN32_FIND_DATAA* searched = SearchDataOf(source);
  RepaintCopyDisplay(dialog, searched == nullptr || searched->nFileSizeHigh != 0 ||
                                 searched->nFileSizeLow >= kLargeFileBytes);

  SetCurrentFolderAbsolute(Context.SourceFolder);
  if (const WIN32_FIND_DATAA* found = SearchDataOf(source)) {
    Progress.currentFileSize =
        static_cast<int64_t>((static_cast<uint64_t>(found->nFileSizeHigh) << 32) | found->nFileSizeLow);
  } else {
    UniqueFile file(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      StatusText(dialog, IDS_ERROR_OPENING_SOURCE, true, source);
      return CannotOpen;
    }
    LARGE_INTEGER size = {};
    Progress.currentFileSize = GetFileSizeEx(file.get(), &size) ? size.QuadPart : 0;
  }

  const DirectoryEntry& directory = DirectoryTable[record.directoryIndex];
  // A folder the system could not name has no place for files.
  if (directory.path[0] == '\0') return Skipped;
  char target[MAX_PATH];
  if (!JoinPath(target, sizeof target, directory.path, name)) {
    InstallLogFormat("Copying %s: the target path is too long", source);
    return Failed;
  }

  // Files in the shared system folders are never replaced.
  if (record.origin == FixedFolder && FileExists(target)) return Skipped;

  if (record.askFirst) {
    char question[kScratchSize];
    snprintf(question, sizeof question, "Copy %s [%" PRId64 " bytes]?\n(%" PRId64 " bytes free)", name,
             Progress.currentFileSize, FreeSpace(directory.path));
    int answer = TitledMessage(nullptr, question, MB_YESNO);
    // The dialog took Cancel while the question was open and has gone: copy nothing more.
    if (Context.quitConfirmed) {
      Context.UserRequest = Cancel;
      return Cancelled;
    }
    if (answer != IDYES) return Skipped;
  }

  bool copyCallFailed = false;
  CopyResult result = CopyFileChecked(dialog, source, target, &copyCallFailed);
  // The phase goes on without asking, but the run must not end reported as clean.
  if (copyCallFailed) LowerOutcome(Problems);
  return result;
}

bool RunCopyPhase(HWND dialog) {
  EnableControl(dialog, IDOK, true);
  EnableControl(dialog, IDCANCEL, true);
  SetDefaultButton(dialog, IDCANCEL);
  SetFocus(DialogControl(dialog, IDCANCEL));
  EnableControl(dialog, IDOK, false);
  EnableControl(dialog, IDC_TARGET_FOLDER, false);
  EnableControl(dialog, IDC_BROWSE, false);
  SetCurrentFolderAbsolute(Context.SourceFolder);

  for (int disk = 0; disk < kDiskCount; ++disk) {
    if (disk > 0 && FileTable[disk].label[0] == '\0') break;
    for (const FileRecord& record : FileTable[disk].records) {
      if (record.sourcePattern[0] == '\0') break;
      char source[MAX_PATH];
      for (bool found = NextSourceMatch(record.sourcePattern, true, source); found;
           found = NextSourceMatch(record.sourcePattern, false, source)) {
        FileStep step = StepAfter(dialog, source, InstallOneFile(dialog, source, record));
        while (step == RetryFile) step = StepAfter(dialog, source, InstallOneFile(dialog, source, record));
        if (step == StopPhase) {
          CloseSourceSearch();
          return false;
        }
      }
      CloseSourceSearch();
    }
  }
  RepaintCopyDisplay(dialog, true);
  return true;
}
