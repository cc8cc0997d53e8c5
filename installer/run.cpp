#include "run.h"

#include <cstring>

#include "copy.h"
#include "directories.h"
#include "finish.h"
#include "folder_removal.h"
#include "paths.h"
#include "plugin_folders.h"
#include "record.h"
#include "resource.h"
#include "texts.h"
#include "uninstall.h"
#include "url_protocols.h"
#include "view.h"

namespace {

bool EndsWithBackslash(const char* path) {
  size_t length = strlen(path);
  return length > 0 && path[length - 1] == '\\';
}

// Makes a folder; a file of the same name in its way does not count as made.
bool MakeFolderAt(const char* path) {
  bool made = false;
  MakeFolder(path, &made);
  return made && IsFolder(path);
}

void CannotCreate(InstallView& view, const char* path) {
  char message[kScratchSize];
  ComposeText(IDS_CANNOT_CREATE_DIRECTORY, path, message, sizeof message);
  view.Notice(message, NoticeStyle::Alert);
}

bool ConfirmOverwrite(InstallView& view) {
  char question[kScratchSize];
  CopyText(question, sizeof question, LoadText(IDS_CONFIRM_OVERWRITE));
  AppendText(question, sizeof question, Context.TargetFolder);
  AppendText(question, sizeof question, "'?");
  return view.Ask(question, true) == ViewAnswer::Yes;
}

// What the installed files take, in KiB, rounded up.
DWORD SizeInKb(const std::vector<std::string>& installed) {
  unsigned long long bytes = 0;
  for (const std::string& path : installed) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) continue;
    bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  unsigned long long kb = (bytes + 1023) / 1024;
  return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(kb);
}

}  // namespace

bool PrepareTarget(InstallView& view) {
  CopyText(DirectoryTable[0].path, sizeof DirectoryTable[0].path, Context.TargetFolder);

  // The browsers' plug-in folders are made before the script's own folders.
  EnsurePluginFolders();

  // A script directory whose full path does not fit is never made under a cut name.
  bool fits[kDirectorySlots] = {};
  for (int slot = 1; slot < kDirectorySlots; ++slot) {
    DirectoryEntry& entry = DirectoryTable[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    // The cut path is still what the message shows.
    fits[slot] = JoinPath(entry.path, sizeof entry.path, Context.TargetFolder, entry.givenPath, JoinCut::KeepStart);
  }

  bool existed = IsFolder(Context.TargetFolder);
  if (existed && !AcceptExistingTarget(view, Context.TargetFolder)) return false;
  if (existed && !IsFolderEmpty(Context.TargetFolder) && !ConfirmOverwrite(view)) return false;

  AddBackslash(Context.TargetFolder);

  RemoveListedFolders();

  view.CreatingFolders(Context.TargetFolder);

  // A folder of 259 characters has no room for the backslash, let alone files.
  if (!EndsWithBackslash(Context.TargetFolder) || (!existed && !MakeTargetFolder(Context.TargetFolder))) {
    CannotCreate(view, Context.TargetFolder);
    return false;
  }
  ProtectTargetFolder(Context.TargetFolder);

  CreateInstallRecord();
  RecordEntry("Directories", Context.TargetFolder);

  for (int slot = 1; slot < kDirectorySlots; ++slot) {
    DirectoryEntry& entry = DirectoryTable[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    if (!fits[slot] || !MakeFolderAt(entry.path)) {
      CannotCreate(view, entry.path);
      return false;
    }
    RecordEntry("Directories", entry.path);
  }
  return true;
}

RunResult RunInstall(InstallView& view) {
  RunResult result;
  if (!PrepareTarget(view)) return result;
  view.CopyStarting();
  result.ending = RunResult::Stopped;
  if (RunCopyPhase(view, &result.installed)) {
    result.ending = RunResult::Completed;
    RegisterUrlProtocols(result.installed);
    view.Finished(Context.InstallOutcome);
    if (MigratesMachineSettings()) MigrateMachineSettings(view);
  }
  result.outcome = Context.InstallOutcome;
  RegisterUninstallEntry(SizeInKb(result.installed));
  return result;
}
