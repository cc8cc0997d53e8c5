#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"
#include "permissions.h"
#include "setup_folder.h"

// What the rollback journal asks of files and keys: each name opened as itself
// (a link is never followed), moved and deleted through the handle that was looked
// at.
namespace rollback_files {

// The name itself, no link followed, with `access` (and reading its attributes).
UniqueFile OpenItself(const std::string& path, DWORD access);
bool NotThere(DWORD error);

// Volume and file index as text: equal for one file whatever its name.
std::string IdentityText(const BY_HANDLE_FILE_INFORMATION& found);
std::string IdentityText(HANDLE handle);
// A folder, and no link.
bool IsPlainFolder(HANDLE handle);

// Renames the file behind `handle` to `to`, never over something there.
bool RenameByHandle(HANDLE handle, const std::string& to);
// Deletes the file behind `handle` (opened with DELETE and FILE_WRITE_ATTRIBUTES)
// when the handle closes; a read-only one loses that bit first.
bool DeleteByHandle(HANDLE handle);

// Takes the pair `staged` -> `target` out of the restart's renames
// (PendingFileRenameOperations); false when it is not there.
bool WithdrawPendingRename(const std::string& staged, const std::string& target);

// A text value as the journal keeps it: "1" and its text, or "0" and nothing when
// the key or the value is absent. `subkey` and `name` may be null.
std::vector<std::string> TextValue(HKEY key, const char* subkey, const char* name);
// Writes a value kept so, or deletes it when it was absent.
LONG PutTextValue(HKEY key, const char* name, const std::string& present, const std::string& text);

// A profile file with no entry in any section.
bool HoldsNothing(const std::string& file);

// Why a file (or, with `folder`, a folder) the rollback would act on must not be
// touched: a link, a second name, another owner, other writers, the other kind;
// nullptr when it may be (or is not there).
const char* Untrusted(const std::string& path, bool folder, SettingsFileQuestions questions = SetupFileAnswers);

}  // namespace rollback_files
