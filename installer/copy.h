#pragma once

#include <windows.h>

#include "context.h"
#include "file_table.h"

// The copy phase: installs every file the FileTable names, keeping the dialog
// alive between files and asking Retry/Skip/Cancel when a file fails.

enum CopyResult { Failed = 0, Copied = 1, Cancelled = 2, CannotOpen = 3, Skipped = 5 };

// True when every file record was handled, false when the copy stopped (cancelled).
bool RunCopyPhase(HWND dialog);

// Next regular file matching `pattern` (absolute, wildcards in its last part) into
// `match` (MAX_PATH bytes); `start` begins a new search. False when there is none
// left. One search is open at a time; CloseSourceSearch ends it.
bool NextSourceMatch(const char* pattern, bool start, char* match);
void CloseSourceSearch();

// Installs one matched source file as `record` says: Copied, Skipped, Failed,
// CannotOpen, or Cancelled when the user has confirmed quitting.
CopyResult InstallOneFile(HWND dialog, const char* source, const FileRecord& record);

// Replaces `target` with `source`, records it, registers it and notes its location
// as the script asks: Copied, Failed or Skipped (the copy call itself failed).
CopyResult CopyOneFile(HWND dialog, const char* source, const char* target);

// The icon shown while the file is copied: the shell's own icon for a program,
// else the program's icon resource that FileTypeIconResource names.
HICON FileTypeIcon(const char* source);
int FileTypeIconResource(const char* source);

// Lets the dialog handle its pending messages; true when it asked to cancel.
bool PollCancel(HWND dialog);

// Offers Retry (the OK button), Skip File and Cancel and waits for one: Proceed,
// Skip, Cancel, or NoRequest when the message loop ended first.
UserRequestValue WaitForUserChoice(HWND dialog);
