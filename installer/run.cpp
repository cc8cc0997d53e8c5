#include "run.h"

#include <cstring>

#include "copy.h"
#include "directories.h"
#include "machine_settings.h"
#include "obsolete_folders.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "plugin_folders.h"
#include "record.h"
#include "removal.h"
#include "removal_plan.h"
#include "resource.h"
#include "rollback.h"
#include "target.h"
#include "texts.h"
#include "uninstall_entry.h"
#include "url_protocols.h"
#include "versions.h"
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
  CopyText(question, sizeof question, LoadText(IDS_CONFIRM_OVERWRITE).c_str());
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

// The folders the record of an earlier install in `target` says it made, when
// that record is trusted: those still there that this install's record may name
// (in or on the way to the target folder, or a plug-in folder it fills).
std::vector<std::string> FoldersOfEarlierInstall(const SetupPlan& plan, const char* target, RemovalPlan& earlier) {
  std::vector<std::string> folders;
  char record[MAX_PATH];
  if (!JoinPath(record, sizeof record, target, kInstallRecordName) || !FileExists(record)) return folders;
  earlier = ReadRemovalPlan(target);
  if (!earlier.refusal.empty()) {
    InstallLogFormat("The folders of the earlier install are not taken over: %s", earlier.refusal.c_str());
    return folders;
  }
  const std::string targetFolder = WithBackslash(target);
  for (const std::string& folder : earlier.createdFolders) {
    bool mayName = LiesIn(folder, targetFolder) || LiesIn(targetFolder, folder) ||
                   _stricmp(folder.c_str(), targetFolder.c_str()) == 0;
    for (const DirectoryEntry& entry : plan.directories) {
      mayName = mayName || (entry.inUse && entry.origin == PluginFolder && _stricmp(entry.path, folder.c_str()) == 0);
    }
    if (mayName && IsFolder(folder.c_str())) folders.push_back(folder);
  }
  return folders;
}

// What the uninstall needs besides [Directories]: the folders this install made
// (so that no folder that was there before is ever removed), and the plug-in
// folders it fills, where its files may lie outside the target folder.
void RecordForRemoval(const SetupPlan& plan, const std::vector<std::string>& made) {
  for (const DirectoryEntry& entry : plan.directories) {
    if (entry.inUse && entry.origin == PluginFolder) RecordEntry(kPluginFoldersSection, entry.path);
  }
  for (const std::string& folder : made) RecordEntry(kCreatedFoldersSection, folder.c_str());
}

// Every target path the plan's file lines name, whether this run copies the file
// or not: a wildcard line names what it matches on the medium now.
std::vector<std::string> ListedTargets(const SetupPlan& run) {
  std::vector<std::string> listed;
  for (const DiskGroup& disk : run.disks) {
    for (const FileRecord& record : disk.records) {
      if (record.sourcePattern[0] == '\0') break;
      if (record.directoryIndex >= run.directories.size()) continue;
      const DirectoryEntry& directory = run.directories[record.directoryIndex];
      if (directory.path[0] == '\0') continue;
      std::vector<std::string> names;
      WIN32_FIND_DATAA found;
      UniqueFind search(FindFirstFileA(record.sourcePattern, &found));
      if (search) {
        do {
          if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
        } while (FindNextFileA(search.get(), &found));
      } else if (strpbrk(record.sourcePattern, "*?") == nullptr) {
        names.push_back(FileNameOf(record.sourcePattern));
      }
      for (const std::string& name : names) {
        char target[MAX_PATH];
        if (JoinPath(target, sizeof target, directory.path, name.c_str())) listed.push_back(target);
      }
    }
  }
  return listed;
}

}  // namespace

EarlierInstall FindEarlierInstall(const SetupPlan& plan, bool quiet) {
  EarlierInstall earlier;
  auto log = [quiet](const std::string& line) {
    if (!quiet) InstallLogFormat("%s", line.c_str());
  };
  const InstalledEntry entry = ReadUninstallEntry(plan.identity.builtIn ? std::string() : plan.identity.key);
  if (!entry.present) return earlier;
  if (entry.location.empty()) {
    log("The Uninstall entry names no install folder: no earlier install to compare with");
    return earlier;
  }
  const RemovalPlan record = ReadRemovalPlan(entry.location.c_str());
  if (!record.refusal.empty()) {
    log("No earlier install to compare with in " + entry.location + ": " + record.refusal);
    return earlier;
  }
  // A record of another product in that folder says nothing of this one.
  const std::string ours = plan.identity.builtIn ? std::string() : plan.identity.key;
  if (_stricmp(record.productId.c_str(), ours.c_str()) != 0) {
    log("No earlier install to compare with in " + entry.location + ": its record is another product's (" +
        (record.productId.empty() ? std::string("the built-in one") : record.productId) + ")");
    return earlier;
  }
  earlier.folder = entry.location;
  earlier.version = entry.version;
  const std::string installedVersion = entry.hasVersion ? "\"" + entry.version + "\"" : std::string("(none)");

  std::vector<unsigned long> mine;
  if (!ParseDottedVersion(plan.version.c_str(), mine)) {
    earlier.kind = EarlierInstall::NotCompared;
    log("Earlier install in " + earlier.folder + " (version " + installedVersion + "); the setup script's version \"" +
        plan.version + "\" is no dotted number, so the versions are not compared");
    return earlier;
  }
  std::vector<unsigned long> installed;
  if (!ParseDottedVersion(entry.version.c_str(), installed)) {
    earlier.kind = EarlierInstall::Upgrade;
    log("Earlier install in " + earlier.folder + ": its version " + installedVersion +
        " is no dotted number, so it counts as older than " + plan.version);
    return earlier;
  }
  const int order = CompareDottedVersions(mine, installed);
  earlier.kind = order > 0 ? EarlierInstall::Upgrade : order == 0 ? EarlierInstall::Repair : EarlierInstall::Downgrade;
  log("Earlier install in " + earlier.folder + ": version " + entry.version + ", this one " + plan.version + ": " +
      (order > 0 ? "an upgrade" : order == 0 ? "a repair" : "a downgrade, which is refused"));
  return earlier;
}

std::string ProposedTarget(const SetupPlan& plan, const EarlierInstall& earlier) {
  if (earlier.kind == EarlierInstall::Upgrade || earlier.kind == EarlierInstall::Repair) return earlier.folder;
  return plan.defaultTarget;
}

bool PrepareTarget(SetupPlan& plan, InstallView& view, RemovalPlan* earlier, InstallJournal* journal) {
  // Judged before anything is written, and held until the folders are made and
  // protected.
  TargetChain chain;
  if (!AcceptTarget(view, chain)) return false;
  CopyText(plan.directories[0].path, sizeof plan.directories[0].path, Context.TargetFolder);

  // The browsers' plug-in folders are made before the script's own folders.
  std::vector<std::string> made = EnsurePluginFolders();
  if (journal != nullptr) {
    for (const std::string& folder : made) journal->MadeFolder(folder);
  }

  // A script directory whose full path does not fit is never made under a cut name.
  const int count = static_cast<int>(plan.directories.size());
  std::vector<bool> fits(count, false);
  for (int slot = 1; slot < count; ++slot) {
    DirectoryEntry& entry = plan.directories[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    // The cut path is still what the message shows.
    fits[slot] = JoinPath(entry.path, sizeof entry.path, Context.TargetFolder, entry.givenPath, JoinCut::KeepStart);
  }

  bool existed = chain.targetExists;
  if (existed && !IsFolderEmpty(Context.TargetFolder) && !ConfirmOverwrite(view)) return false;

  AddBackslash(Context.TargetFolder);

  // What an earlier install into this folder made is this one's to remove as well:
  // the new record replaces the old one.
  RemovalPlan earlierRecord;
  if (existed) {
    for (const std::string& folder : FoldersOfEarlierInstall(plan, Context.TargetFolder, earlierRecord)) {
      made.push_back(folder);
    }
  }
  // Its files are judged once the new ones are in place; another product's stay.
  const std::string ours = plan.identity.builtIn ? std::string() : plan.identity.key;
  if (earlier != nullptr && earlierRecord.refusal.empty() &&
      _stricmp(earlierRecord.productId.c_str(), ours.c_str()) == 0) {
    *earlier = earlierRecord;
  }

  view.CreatingFolders(Context.TargetFolder);

  // A folder of 259 characters has no room for the backslash, let alone files.
  std::vector<std::string> missing = existed ? std::vector<std::string>() : MissingFolders(Context.TargetFolder);
  if (!EndsWithBackslash(Context.TargetFolder) || (!existed && !MakeTargetFolder(Context.TargetFolder))) {
    CannotCreate(view, Context.TargetFolder);
    return false;
  }
  for (const std::string& folder : FoldersMade(missing)) {
    made.push_back(folder);
    if (journal != nullptr) journal->MadeFolder(folder);
  }
  ProtectTargetFolder(Context.TargetFolder, !existed);

  // The earlier record comes back with a rollback.
  char recordPath[MAX_PATH] = "";
  const bool recordFits = journal != nullptr && InstallRecordPath(recordPath);
  if (recordFits) journal->KeepFile(recordPath);
  CreateInstallRecord();
  if (recordFits) journal->MadeFile(recordPath);
  // The identity, for the removal and for the next install's lookup.
  if (!plan.identity.builtIn) RecordKeyedValue("Program", "productid", plan.identity.key.c_str());
  RecordEntry("Directories", Context.TargetFolder);

  bool allMade = true;
  for (int slot = 1; slot < count && allMade; ++slot) {
    DirectoryEntry& entry = plan.directories[slot];
    if (!entry.inUse || entry.origin != ScriptFolder) continue;
    missing = fits[slot] ? MissingFolders(entry.path) : std::vector<std::string>();
    allMade = fits[slot] && MakeFolderAt(entry.path);
    for (const std::string& folder : FoldersMade(missing)) {
      made.push_back(folder);
      if (journal != nullptr) journal->MadeFolder(folder);
    }
    if (!allMade) {
      CannotCreate(view, entry.path);
      break;
    }
    RecordEntry("Directories", entry.path);
  }
  // Written after the script's folders, so that [Directories] is written as one run.
  RecordForRemoval(plan, made);
  return allMade;
}

RunResult RunInstall(const SetupPlan& plan, InstallView& view) {
  RunResult result;
  // The run's own copy: the directories' paths become the installed ones.
  SetupPlan run = plan;
  const EarlierInstall before = FindEarlierInstall(plan, true);
  RemovalPlan earlier;
  // Unattended, nobody can mend a half-done install: one that fails is undone. The
  // dialog's quit keeps what was copied, as a person chose it.
  InstallJournal journal;
  InstallJournal* steps = Context.silent && journal.Start(plan.identity.builtIn ? "" : plan.identity.key)
                              ? &journal
                              : nullptr;
  auto rollBack = [&](const char* why) {
    if (steps == nullptr) return;
    InstallLogFormat("Rolling back: %s", why);
    journal.RollBack();
  };
  if (run.directories.empty() || !PrepareTarget(run, view, &earlier, steps)) {
    rollBack("the target folder could not be prepared");
    return result;
  }
  view.CopyStarting();
  result.ending = RunResult::Stopped;
  std::vector<std::string> carried;
  std::vector<std::string> earlierFiles;
  for (const InstalledFile& file : earlier.files) earlierFiles.push_back(file.path);
  if (RunCopyPhase(view, run, &result.installed, &earlierFiles, steps)) {
    result.ending = RunResult::Completed;
    result.restartNeeded = ReplacementsAtRestart() > 0;
    // A run that is rolled back changes nothing more: the earlier install's
    // leftovers stay, and so does the earlier copy elsewhere.
    const bool goesOn = steps == nullptr || Context.InstallOutcome == Clean;
    // Over an earlier install in this folder: what it left that this one no longer
    // lists goes, and what this one lists but did not copy stays recorded.
    if (goesOn && !earlier.files.empty()) {
      carried = RemoveLeftovers(view, earlier, ListedTargets(run), result.installed);
      for (const std::string& path : carried) RecordFileState(RecordEntry("Files", path.c_str()), path.c_str());
    }
    if (goesOn) RegisterUrlProtocols(run.linkSchemes, result.installed, steps);
    // Moved by an upgrade: the earlier copy goes once the new one is whole, so that
    // one install and one entry remain.
    if (Context.InstallOutcome == Clean && before.kind == EarlierInstall::Upgrade &&
        _stricmp(before.folder.c_str(), WithBackslash(Context.TargetFolder).c_str()) != 0) {
      std::vector<std::string> keep = ListedTargets(run);
      keep.insert(keep.end(), result.installed.begin(), result.installed.end());
      keep.insert(keep.end(), carried.begin(), carried.end());
      keep.push_back(UninstallProgramPath(Context.TargetFolder));
      std::vector<std::string> taken;
      RemoveMovedInstall(view, before.folder, Context.TargetFolder, plan.identity.builtIn ? "" : plan.identity.key,
                         keep, result.installed, taken);
      for (const std::string& path : taken) RecordFileState(RecordEntry("Files", path.c_str()), path.c_str());
      carried.insert(carried.end(), taken.begin(), taken.end());
    }
    view.Finished(Context.InstallOutcome);
  }
  result.outcome = Context.InstallOutcome;
  // The detection value says "installed" only of a complete install: over an
  // earlier one, a run that failed or was stopped leaves its version, so that a
  // deployment tool tries again.
  const bool complete = result.ending == RunResult::Completed && result.outcome == Clean;
  if (!complete && !run.version.empty()) {
    InstallLogFormat("The install is not complete: the Uninstall entry's DisplayVersion is not set to %s",
                     run.version.c_str());
  }
  if (!complete && steps != nullptr) {
    // The entry is never written: its earlier values, InstallLocation among them,
    // stay as they were.
    rollBack(result.ending == RunResult::Stopped ? "the run was stopped" : "the install did not complete");
    return result;
  }
  FinishInstallRecord();
  // The entry offers removal only when the program it names is in place.
  std::vector<std::string> counted = result.installed;
  counted.insert(counted.end(), carried.begin(), carried.end());
  bool removable = run.uninstall && PlaceUninstallProgram(Context.TargetFolder, steps);
  if (removable) counted.push_back(UninstallProgramPath(Context.TargetFolder));
  RegisterUninstallEntry(run, SizeInKb(counted), removable, complete, steps);
  if (steps != nullptr) journal.Commit();
  // What cannot be undone comes last, once nothing is rolled back any more.
  if (result.ending == RunResult::Completed) {
    std::vector<std::string> made = result.installed;
    made.insert(made.end(), carried.begin(), carried.end());
    RemoveListedFolders(run.foldersToDelete, &made);
    if (MigratesMachineSettings()) {
      MigrateMachineSettings(view, run);
      // What the carry-over wrote is the record's too.
      FinishInstallRecord();
    }
  }
  return result;
}
