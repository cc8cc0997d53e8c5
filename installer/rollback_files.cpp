/*
 * Works on files through open handles and on the registry by value, without keeping any state
 * between calls. A caller opens a name with OpenItself, checks the handle with IdentityText or
 * IsPlainFolder, and hands that same handle to RenameByHandle or DeleteByHandle, so a name swapped
 * in between cannot redirect the change. What TextValue returns for a registry value is what
 * PutTextValue later takes to restore it. Failures come back as false, an empty string or an error
 * code, and nothing is logged here.
 */
#include "rollback_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "setup_folder.h"

namespace rollback_files {

namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";

}  // namespace

// The name itself, no link followed, with the access asked for.
UniqueFile OpenItself(const std::string& path, DWORD access) {
  // Backup semantics let a folder be opened too. Sharing read, write and delete keeps this handle
  // from blocking other programs that open the file meanwhile.
  return UniqueFile(CreateFileA(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A missing parent folder counts as well. Other errors, such as access denied, say nothing about
// whether the name exists.
bool NotThere(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::string IdentityText(const BY_HANDLE_FILE_INFORMATION& found) {
  char text[40];
  // Fixed widths keep the three parts from running into each other: volume 1234abcd, high 10000
  // and low 2a give "1234abcd000100000000002a".
  snprintf(text, sizeof text, "%08lx%08lx%08lx", static_cast<unsigned long>(found.dwVolumeSerialNumber),
           static_cast<unsigned long>(found.nFileIndexHigh), static_cast<unsigned long>(found.nFileIndexLow));
  return text;
}

std::string IdentityText(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION found;
  // Empty means the identity could not be read, so it must not be taken as a match.
  return GetFileInformationByHandle(handle, &found) ? IdentityText(found) : std::string();
}

bool IsPlainFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION found;
  // A junction carries the directory attribute too, so the reparse bit must be tested as well.
  return GetFileInformationByHandle(handle, &found) && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Renames the file behind `handle` to `to`, never over something there.
bool RenameByHandle(HANDLE handle, const std::string& to) {
  // The rename takes the full name in the system's own spelling.
  const std::string full = "\\??\\" + to;
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (full.size() + 1) * sizeof(WCHAR));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  const int length =
      MultiByteToWideChar(CP_ACP, 0, full.c_str(), -1, rename->FileName, static_cast<int>(full.size() + 1));
  if (length <= 1) return false;
  // The length counts bytes without the terminator: "C:\a" becomes 8 characters with the prefix,
  // the conversion returns 9, and 16 is stored.
  rename->FileNameLength = static_cast<DWORD>((length - 1) * sizeof(WCHAR));
  return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

// Deletes the file behind `handle` (opened with DELETE and FILE_WRITE_ATTRIBUTES);
// a read-only one loses that bit first.
bool DeleteByHandle(HANDLE handle) {
  FILE_BASIC_INFO basic = {};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Zero attributes would mean "leave unchanged": a file with only the read-only bit (1) comes
    // to 0 here and would keep that bit.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // A zero time tells the system to leave that time as it is.
    basic.CreationTime.QuadPart = 0;
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  // The earlier attribute change is not checked; this call's result decides. The name goes once
  // the last handle to the file is closed.
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Takes the pair `staged` -> `target` out of the restart's renames.
bool WithdrawPendingRename(const std::string& staged, const std::string& target) {
  UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), kPendingRenames, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
  // Two spare zero bytes end the text even if the stored value lacks its terminators.
  std::vector<char> data(size + 2, '\0');
  DWORD type = 0;
  if (RegQueryValueExA(key.get(), kPendingRenames, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ) {
    return false;
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < size && data[at] != '\0'; at += strlen(data.data() + at) + 1) {
    names.push_back(data.data() + at);
  }
  auto plain = [](std::string name) {
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    if (name.compare(0, 4, "\\??\\") == 0) name.erase(0, 4);
    return name;
  };
  std::vector<char> kept;
  bool found = false;
  for (size_t at = 0; at < names.size(); at += 2) {
    const bool pair = at + 1 < names.size();
    // Only the first matching pair is taken out, compared without regard to case.
    if (pair && !found && _stricmp(plain(names[at]).c_str(), staged.c_str()) == 0 &&
        _stricmp(plain(names[at + 1]).c_str(), target.c_str()) == 0) {
      found = true;
      continue;
    }
    for (size_t part = at; part < at + 2 && part < names.size(); ++part) {
      // Copied in the stored spelling, since the stripped form served only the comparison.
      kept.insert(kept.end(), names[part].begin(), names[part].end());
      kept.push_back('\0');
    }
  }
  if (!found) return false;
  if (kept.empty()) return RegDeleteValueA(key.get(), kPendingRenames) == ERROR_SUCCESS;
  kept.push_back('\0');
  return RegSetValueExA(key.get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                        static_cast<DWORD>(kept.size())) == ERROR_SUCCESS;
}

// A registry value as the journal keeps it: present or not, and its text.
std::vector<std::string> TextValue(HKEY key, const char* subkey, const char* name) {
  char text[2 * MAX_PATH + 16] = "";
  DWORD size = sizeof text;
  if (key == nullptr ||
      RegGetValueA(key, subkey, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return {"0", ""};
  }
  // The "1" tells a value that is present but empty from one that is absent.
  return {"1", text};
}

LONG PutTextValue(HKEY key, const char* name, const std::string& present, const std::string& text) {
  if (present != "1") {
    LONG error = RegDeleteValueA(key, name);
    // A value already gone is the wanted state, so undoing a write that never happened succeeds.
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
  }
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

bool HoldsNothing(const std::string& file) {
  std::vector<char> names(32768, '\0');
  DWORD length = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), file.c_str());
  for (const char* name = names.data(); name < names.data() + length && *name != '\0'; name += strlen(name) + 1) {
    char lines[4];
    // Four bytes are enough because only "more than zero" matters: a cut-off answer still returns
    // 2. A file without sections never gets here and counts as holding nothing.
    if (GetPrivateProfileSectionA(name, lines, sizeof lines, file.c_str()) > 0) return false;
  }
  return true;
}

// Says why a file or folder that the run made or kept must not be touched by the
// rollback, or nullptr.
const char* Untrusted(const std::string& path, bool folder, SettingsFileQuestions questions) {
  const SettingsFileFacts facts = questions(path.c_str());
  // Something that is not there gives no reason to refuse, so callers must handle absence
  // themselves.
  if (!facts.exists) return nullptr;
  if (const char* refusal = SettingsFileRefusal(facts, true)) return refusal;
  if (facts.folder != folder) return folder ? "it is no folder" : "it is a folder";
  return nullptr;
}

}  // namespace rollback_files
