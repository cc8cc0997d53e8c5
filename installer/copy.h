#pragma once

#include <windows.h>

#include "context.h"
#include "file_table.h"
#include "plan.h"

#include <string>
#include <vector>

class InstallView;
class InstallJournal;

// The copy phase of a run: installs every file the plan's file lines name, giving
// the view its turn between files and asking it what to do when a file fails.

enum CopyResult { Failed = 0, Copied = 1, Cancelled = 2, CannotOpen = 3, Skipped = 5 };

// True when every file record was handled, false when the copy stopped (cancelled).
// The path of every file copied is added to `installed`. `earlierInstall`: the
// files an earlier install of the product put there, which an unattended run
// replaces at the next restart when they are in use. `journal` (when given) keeps
// every file a copy replaces and notes what the phase makes, for a rollback.
bool RunCopyPhase(InstallView& view, const SetupPlan& plan, std::vector<std::string>* installed,
                  const std::vector<std::string>* earlierInstall = nullptr, InstallJournal* journal = nullptr);

// How many files the last copy phase left to be replaced at the next restart: in an
// unattended run a file of the earlier install in use (a running program's) is
// copied beside it and put in its place when the machine restarts.
int ReplacementsAtRestart();

// Next regular file matching `pattern` (absolute, wildcards in its last part) into
// `match` (MAX_PATH bytes); `start` begins a new search. False when there is none
// left. One search is open at a time; CloseSourceSearch ends it.
bool NextSourceMatch(const char* pattern, bool start, char* match);
void CloseSourceSearch();

// Installs one matched source file as `record` of `plan` says: Copied, Skipped,
// Failed, CannotOpen, or Cancelled when the user has confirmed quitting.
CopyResult InstallOneFile(InstallView& view, const SetupPlan& plan, const char* source, const FileRecord& record,
                          std::vector<std::string>* installed = nullptr, InstallJournal* journal = nullptr);

// Replaces `target` with `source`, records it, registers it and notes its location
// as `plan` asks: Copied, Failed or Skipped (the copy call itself failed).
CopyResult CopyOneFile(InstallView& view, const SetupPlan& plan, const char* source, const char* target);
