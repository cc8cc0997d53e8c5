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

bool PrepareTarget(SetupPlan& plan, InstallView& view) {
  CopyText(plan.directories[0].path, sizeof plan.directories[0].path, Context.TargetFolder);

  // The browsers' plug-in folders are made before the script's own folders.
  EnsurePluginFolders();

  // A script directory whose full path does not fit is never made under a cut name.
  const int count = static_cast<int>(plan.directories.size());
  std::vector<bool> fits(count, false);
  for (int slot = 1; slot < count; ++slot) {
    DirectoryEntry& entry = plan.directories[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    // The cut path is still what the message shows.
    fits[slot] = JoinPath(entry.path, sizeof entry.path, Context.TargetFolder, entry.givenPath, JoinCut::KeepStart);
  }

  bool existed = IsFolder(Context.TargetFolder);
  if (existed && !AcceptExistingTarget(view, Context.TargetFolder)) return false;
  if (existed && !IsFolderEmpty(Context.TargetFolder) && !ConfirmOverwrite(view)) return false;

  AddBackslash(Context.TargetFolder);

  RemoveListedFolders(plan.foldersToDelete);

  view.CreatingFolders(Context.TargetFolder);

  // A folder of 259 characters has no room for the backslash, let alone files.
  if (!EndsWithBackslash(Context.TargetFolder) || (!existed && !MakeTargetFolder(Context.TargetFolder))) {
    CannotCreate(view, Context.TargetFolder);
    return false;
  }
  ProtectTargetFolder(Context.TargetFolder);

  CreateInstallRecord();
  RecordEntry("Directories", Context.TargetFolder);

  for (int slot = 1; slot < count; ++slot) {
    DirectoryEntry& entry = plan.directories[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    if (!fits[slot] || !MakeFolderAt(entry.path)) {
      CannotCreate(view, entry.path);
      return false;
    }
    RecordEntry("Directories", entry.path);
  }
  return true;
}

RunResult RunInstall(const SetupPlan& plan, InstallView& view) {
  RunResult result;
  // The run's own copy: the directories' paths become the installed ones.
  SetupPlan run = plan;
  if (run.directories.empty() || !PrepareTarget(run, view)) return result;
  view.CopyStarting();
  result.ending = RunResult::Stopped;
  if (RunCopyPhase(view, run, &result.installed)) {
    result.ending = RunResult::Completed;
    RegisterUrlProtocols(run.linkSchemes, result.installed);
    view.Finished(Context.InstallOutcome);
    if (MigratesMachineSettings()) MigrateMachineSettings(view, run);
  }
  result.outcome = Context.InstallOutcome;
  // The entry offers removal only when the program it names is in place.
  std::vector<std::string> counted = result.installed;
  bool removable = run.uninstall && PlaceUninstallProgram(Context.TargetFolder);
  if (removable) counted.push_back(UninstallProgramPath(Context.TargetFolder));
  RegisterUninstallEntry(run, SizeInKb(counted), removable);
  return result;
}
