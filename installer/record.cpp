#include "record.h"

#include <cstdio>
#include <cstring>

#include "context.h"
#include "paths.h"
#include "permissions.h"
#include "script.h"

namespace {

const char kRecordName[] = "desetup.inf";

// Trailing blanks, then leading tabs, line ends and blanks: the record compares
// values in this form.
void TrimEntry(char* text) {
  TrimTrailingSpaces(text);
  size_t start = strspn(text, "\t\n\r ");
  if (start > 0) memmove(text, text + start, strlen(text + start) + 1);
}

}  // namespace

void InstallRecordPath(char* path) {
  CopyText(path, MAX_PATH, Context.TargetFolder);
  AddBackslash(path);
  AppendText(path, MAX_PATH, kRecordName);
}

void CreateInstallRecord() {
  char path[MAX_PATH];
  InstallRecordPath(path);
  DeleteFileIfPresent(path);
  WritePrivateProfileStringA("Program", "title", Context.MainTitle, path);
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
  InstallRecordPath(path);
  char key[16];
  char present[MAX_PATH];
  for (int number = 1;; ++number) {
    snprintf(key, sizeof key, "%d", number);
    if (ReadProfileValue(path, section, key, "", present, sizeof present) == 0) {
      WritePrivateProfileStringA(section, key, wanted, path);
      return number;
    }
    TrimEntry(present);
    if (_stricmp(present, wanted) == 0) return number;
  }
}

void RecordFileLocation(HWND dialog, const char* installedPath) {
  if (installedPath == nullptr) return;
  const char* name = FileNameOf(installedPath);
  size_t nameLength = strlen(name);
  if (nameLength == 0) return;
  char listed[kScratchSize];
  // Every listing counts, not only the first: a name listed twice is written twice.
  for (int number = 1; ReadScriptListEntry("FilesToRecord", number, listed, sizeof listed) > 0; ++number) {
    if (strlen(listed) != nameLength || _stricmp(listed, name) != 0) continue;
    if (!WritePrivateProfileStringA("Setup", name, installedPath, Context.SharedSettingsFile)) {
      char message[kScratchSize];
      snprintf(message, sizeof message, "Unable to write to %s", Context.SharedSettingsFile);
      MessageBoxA(dialog, message, Context.Title, MB_OK);
    }
    if (FileExists(Context.SharedSettingsFile) && !IsFolder(Context.SharedSettingsFile)) {
      GrantAccess(Context.SharedSettingsFile, kSharedSettingsAccess, NO_INHERITANCE, UsersGroupSid);
    }
  }
}
