#include "directories.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browsers.h"
#include "context.h"
#include "file_table.h"
#include "log.h"
#include "handles.h"
#include "paths.h"
#include "protected_folders.h"
#include "permissions.h"
#include "resource.h"
#include "script.h"
#include "syslib.h"
#include "texts.h"
#include "view.h"

#include <shlobj.h>

DirectoryEntry DirectoryTable[kDirectorySlots];
int DirectoryCount;

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

DirectoryResult Result(DirectoryResult::Code code, int entry = 0) { return DirectoryResult{code, entry}; }

// The value of a [directories] key as the folder it names: trailing and leading
// white space removed, and an asterisk in front (with the blanks after it) ignored.
const char* DirectoryValue(char* value) {
  TrimTrailingWhite(value);
  while (IsWhite(*value)) ++value;
  if (*value == '*') {
    ++value;
    while (IsWhite(*value)) ++value;
  }
  return value;
}

// The Windows or system folder as Windows names it now; empty when it cannot.
void AskFolder(UINT(WINAPI* ask)(LPSTR, UINT), char* path) {
  path[0] = '\0';
  UINT length = ask(path, MAX_PATH);
  if (length >= MAX_PATH) path[0] = '\0';
}

}  // namespace

bool AddDirectoryEntry(const char* path, const char* name, unsigned char origin) {
  if (DirectoryCount < 0 || DirectoryCount >= kDirectorySlots) return false;
  DirectoryEntry& entry = DirectoryTable[DirectoryCount];
  CopyText(entry.path, sizeof entry.path, path);
  CopyText(entry.givenPath, sizeof entry.givenPath, path);
  CopyText(entry.name, sizeof entry.name, name);
  entry.inUse = entry.path[0] != '\0';
  entry.origin = origin;
  ++DirectoryCount;
  return true;
}

void SetDefaultTargetFolder() {
  ReadScriptValue("program", "useProgramFiles", Context.ScratchText, sizeof Context.ScratchText);
  char* target = Context.TargetFolder;
  const size_t size = sizeof Context.TargetFolder;
  target[0] = '\0';
  const char* first = DirectoryTable[0].path;

  if (_stricmp(Context.ScratchText, "yes") == 0) {
    GetShellFolder(CSIDL_PROGRAM_FILESX86, target);
    if (target[0] == '\0') GetShellFolder(CSIDL_PROGRAM_FILES, target);
    if (target[0] == '\0') snprintf(target, size, "%s\\Program Files\\", Context.WindowsDrive);
    JoinPath(target, size, target, first[0] == '\\' ? first + 1 : first, JoinCut::KeepStart);
    return;
  }
  // The drive joined with "\" and the path as its folder part, which the join
  // ends with a backslash; a path beginning with one keeps both.
  snprintf(target, size, "%s\\%s", Context.WindowsDrive, first);
  AddBackslash(target);
}

bool ReadDiskLabel(int disk) {
  char key[2] = {static_cast<char>('1' + disk), '\0'};
  ReadScriptValue("disks", key, Context.ScratchText, sizeof Context.ScratchText);
  const char* word = Context.ScratchText;
  while (IsWhite(*word)) ++word;
  if (*word == '\0') return false;
  size_t length = 0;
  while (word[length] != '\0' && !IsWhite(word[length])) ++length;
  if (length > kDiskLabelLength) length = kDiskLabelLength;
  char* label = FileTable[disk].label;
  memcpy(label, word, length);
  label[length] = '\0';
  return true;
}

DirectoryResult ReadFileSection(int disk, int entry, const char* section, unsigned char origin) {
  for (int number = 1; ReadScriptListEntry(section, number, Context.ScratchText, sizeof Context.ScratchText) > 0;
       ++number) {
    switch (AddFileLine(Context.ScratchText, disk, entry, origin)) {
      case LineMalformed:
        return Result(DirectoryResult::InvalidSection, entry);
      case DiskGroupFull:
        return Result(DirectoryResult::TooMany);
      case LineTaken:
        break;
    }
  }
  return Result(DirectoryResult::Ok);
}

DirectoryResult BuildDirectoryTable() {
  if (!SetCurrentFolderAbsolute(Context.SourceFolder)) return Result(DirectoryResult::ScriptMissing);
  ClearFileTable();
  memset(DirectoryTable, 0, sizeof DirectoryTable);
  DirectoryCount = 0;
  if (!FileExists(Context.SetupScriptPath)) return Result(DirectoryResult::ScriptMissing);

  // Values are read into ScratchText while the names are walked, so the names
  // need a buffer of their own.
  std::vector<char> names(kScratchSize, '\0');
  ReadScriptKeyNames("directories", names.data(), static_cast<DWORD>(names.size()));
  if (names[0] == '\0') return Result(DirectoryResult::NoDirectories);

  for (const char* name = names.data(); *name != '\0'; name += strlen(name) + 1) {
    if (DirectoryCount == kMaxScriptDirectories) return Result(DirectoryResult::TooMany);
    if (strlen(name) > kMaxDirectoryKeyLength) {
      return Result(DirectoryResult::InvalidSection, kDirectoriesSection);
    }
    if (ReadScriptValue("directories", name, Context.ScratchText, sizeof Context.ScratchText) == 0) break;
    const char* folder = DirectoryValue(Context.ScratchText);
    if (strlen(folder) >= MAX_PATH) return Result(DirectoryResult::InvalidSection, kDirectoriesSection);
    AddDirectoryEntry(folder, name, ScriptFolder);
  }
  // Entry 0 is the target folder itself even when the script leaves it empty.
  if (DirectoryCount == 0) DirectoryCount = 1;

  char folder[MAX_PATH];
  AskFolder(GetWindowsDirectoryA, folder);
  if (!AddDirectoryEntry(folder, "windows", FixedFolder)) return Result(DirectoryResult::TooMany);
  AskFolder(GetSystemDirectoryA, folder);
  if (!AddDirectoryEntry(folder, "system", FixedFolder)) return Result(DirectoryResult::TooMany);
  if (!AddDirectoryEntry(Context.CommonAppDataFolder, "AllUsersAppData", FixedFolder)) {
    return Result(DirectoryResult::TooMany);
  }

  // Every plug-in folder of every browser gets the files of [plugins]. A folder
  // that finds the table full is left out rather than failing the whole install.
  for (const BrowserRecord& record : BrowserList) {
    for (const std::string& pluginFolder : record.pluginFolders) {
      if (!AddDirectoryEntry(pluginFolder.c_str(), "plugins", PluginFolder)) {
        InstallLogFormat("Directory table is full; plug-in folder left out: %s", pluginFolder.c_str());
      }
    }
  }

  SetDefaultTargetFolder();

  for (int disk = 0; disk < kDiskCount; ++disk) {
    if (!ReadDiskLabel(disk)) break;
    for (int entry = 0; entry < DirectoryCount; ++entry) {
      DirectoryResult result =
          ReadFileSection(disk, entry, DirectoryTable[entry].name, DirectoryTable[entry].origin);
      if (result.code != DirectoryResult::Ok) return result;
    }
  }
  return Result(DirectoryResult::Ok);
}

namespace {

constexpr DWORD kFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The security functions name a folder without its trailing backslash; a drive
// root keeps its own.
std::string FolderName(const char* path) {
  std::string name = path;
  if (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  return name;
}

// A drive root, a folder that holds users' folders, the Windows folder or the
// program files folder keeps the list the system gave it: a target there (a user
// may type one) must not take the system's own entries away.
bool IsSystemFolder(const std::string& folder) {
  if (HoldsProtectedFolder(folder.c_str())) return true;
  std::string candidate = WithBackslash(folder);
  std::string windows = WithBackslash(Context.WindowsFolder);
  if (Context.WindowsFolder[0] != '\0' && candidate.size() >= windows.size() &&
      _strnicmp(candidate.c_str(), windows.c_str(), windows.size()) == 0) {
    return true;
  }
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    char programs[MAX_PATH] = "";
    GetShellFolder(csidl, programs);
    if (programs[0] != '\0' && _stricmp(candidate.c_str(), WithBackslash(programs).c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

const char* TargetFolderRefusal(const SettingsFileFacts& facts) {
  if (!facts.exists) return nullptr;
  if (facts.reparsePoint) return "it is a link (reparse point)";
  switch (facts.owner) {
    case FileOwner::Administrators:
    case FileOwner::System:
    case FileOwner::TrustedInstaller:
    case FileOwner::RunningAccount:
      return nullptr;
    case FileOwner::Other:
    case FileOwner::Unknown:
      break;
  }
  return "it belongs to another account";
}

bool AcceptExistingTarget(InstallView& view, const char* path) {
  std::string folder = FolderName(path);
  const char* refusal = TargetFolderRefusal(SettingsFileAnswers(folder.c_str()));
  if (refusal == nullptr) return true;
  InstallLogFormat("Target folder %s refused: %s", path, refusal);
  char message[kScratchSize];
  ComposeText(IDS_TARGET_REFUSED, path, message, sizeof message);
  view.Notice(message, NoticeStyle::Alert);
  return false;
}

bool MakeTargetFolder(const char* path) {
  std::string folder = FolderName(path);
  if (IsFolder(folder.c_str())) return true;
  size_t parentEnd = folder.find_last_of("\\/");
  if (parentEnd != std::string::npos && parentEnd > 2) {
    std::string parent = folder.substr(0, parentEnd);
    bool made = false;
    if (!IsFolder(parent.c_str())) MakeFolder(parent.c_str(), &made);
  }
  // Made with its list, so that no other user can put anything into it before the
  // list is set.
  SharedSettingsSecurity security(kFolderInheritance);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, security.valid() ? security.descriptor() : nullptr, FALSE};
  if (!CreateDirectoryA(folder.c_str(), &attributes)) return false;
  return IsFolder(folder.c_str());
}

bool ProtectTargetFolder(const char* path) {
  std::string folder = FolderName(path);
  if (IsSystemFolder(folder)) {
    InstallLogFormat("Target folder %s is a system folder: its access list is left as it is", path);
    return false;
  }
  UniqueFile handle(CreateFileA(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  bool folderItself = handle && GetFileInformationByHandle(handle.get(), &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (folderItself && ApplySharedSettingsSecurity(handle.get(), kFolderInheritance)) return true;
  InstallLogFormat("Target folder %s: access rights not set; other users may change what it holds", path);
  Context.InstallOutcome = Serious;
  return false;
}
