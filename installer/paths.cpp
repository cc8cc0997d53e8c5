/*
 * Bounded text operations on path buffers, and the file-system calls that work on such paths. The
 * text helpers measure before they write, and JoinPath, CopyText and AppendText report a cut
 * through their result. The folder changes made for callers run through SetCurrentFolder, with
 * EnterFolder choosing the drive first. IsFolderEmpty and MakeFolder also move the current folder,
 * so a relative path may mean another place after them.
 */
#include "paths.h"

#include <windows.h>
#include <shlobj.h>

#include <direct.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "handles.h"

namespace {

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The full path without a closing separator, except a drive's root.
bool FullFolderPath(const char* path, char* full) {
  // GetFullPathNameA returns the size it needs when the buffer is too small, so a result of
  // MAX_PATH or more is a failure as well as 0. The limit of 3 keeps "C:\" whole, while "C:\Data\"
  // loses its last character.
  DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  if (length > 3 && IsPathSeparator(full[length - 1])) full[length - 1] = '\0';
  return true;
}

// True when `path` names the current folder, which still exists.
bool IsCurrentFolder(const char* path) {
  char current[MAX_PATH], wanted[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length == 0 || length >= sizeof current || !FullFolderPath(path, wanted)) return false;
  if (length > 3 && IsPathSeparator(current[length - 1])) current[length - 1] = '\0';
  return _stricmp(current, wanted) == 0 && IsFolder(current);
}

}  // namespace

bool CopyText(char* target, size_t size, const char* source) {
  if (target == nullptr || size == 0) return false;
  if (source == nullptr) source = "";
  size_t length = strlen(source);
  // The terminator needs a byte too: "abcd" into 4 bytes does not fit, leaves "abc" and returns
  // false.
  bool fits = length < size;
  if (!fits) length = size - 1;
  memmove(target, source, length);
  target[length] = '\0';
  return fits;
}

bool AppendText(char* target, size_t size, const char* source) {
  if (target == nullptr || size == 0) return false;
  size_t used = strnlen(target, size);
  // No terminator was found within the buffer, so there is no end to append at; the last byte
  // becomes one and the text counts as cut.
  if (used == size) {
    target[size - 1] = '\0';
    return false;
  }
  return CopyText(target + used, size - used, source);
}

bool JoinPath(char* out, size_t size, const char* folder, const char* name, JoinCut cut) {
  if (out == nullptr || size == 0) return false;
  if (folder == nullptr) folder = "";
  if (name == nullptr) name = "";
  size_t folderLength = strlen(folder);
  size_t nameLength = strlen(name);
  // Only a backslash counts as a separator already there. "C:\A" and "b.txt" need 4 + 1 + 5
  // characters, so `size` must be at least 11.
  size_t separator = (folderLength > 0 && folder[folderLength - 1] != '\\') ? 1 : 0;
  bool fits = folderLength + separator + nameLength < size;
  if (!fits && cut == JoinCut::Empty) {
    out[0] = '\0';
    return false;
  }
  // The parts are measured first, so `out` may be `folder` itself.
  size_t room = size - 1;
  // The folder and the separator are written before `name` is read, so `name` must not lie inside
  // `out`. With KeepStart and 8 bytes, "C:\A" and "b.txt" leave room for two characters of the
  // name: "C:\A\b.".
  size_t used = folderLength < room ? folderLength : room;
  memmove(out, folder, used);
  if (separator != 0 && used < room) out[used++] = '\\';
  size_t namePart = nameLength < room - used ? nameLength : room - used;
  memmove(out + used, name, namePart);
  out[used + namePart] = '\0';
  return fits;
}

// Paths live in MAX_PATH buffers everywhere else in the installer; one kept in a
// string that would not fit is passed over rather than cut into a different path.
bool FitsPath(const std::string& path) { return path.size() < MAX_PATH; }

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

// Folders count as existing too, because _access with mode 0 asks for nothing but existence. The
// quotes are taken off a copy, so the caller's text stays as it was.
bool FileExists(const char* path) {
  if (IsEmpty(path)) return false;
  char copy[MAX_PATH];
  CopyText(copy, sizeof copy, path);
  StripQuotes(copy);
  FailCriticalErrors guard;
  return _access(copy, 0) == 0;
}

bool IsFolder(const char* path) {
  if (path == nullptr) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// False also stands for a folder that cannot be entered or searched; only true is a definite
// answer.
bool IsFolderEmpty(const char* path) {
  if (path == nullptr || !SetCurrentDirectoryA(path)) return false;
  _finddata_t entry;
  intptr_t search = _findfirst("*.*", &entry);
  if (search == -1) return false;
  bool empty = true;
  do {
    if (!IsDotName(entry.name)) {
      empty = false;
      break;
    }
  } while (_findnext(search, &entry) == 0);
  _findclose(search);
  return empty;
}

bool IsUncPath(const char* path) {
  return path != nullptr && path[0] == '\\' && path[1] == '\\';
}

bool IsDotName(const char* name) {
  if (name == nullptr) return false;
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

int MakeFolder(const char* path, bool* made) {
  int result;
  // Entering the folder is the test for its existence. When that fails, SHCreateDirectoryExA makes
  // missing parent folders as well, and the current folder does not change.
  if (path != nullptr && SetCurrentDirectoryA(path)) {
    result = ERROR_ALREADY_EXISTS;
  } else {
    result = SHCreateDirectoryExA(nullptr, path != nullptr ? path : "", nullptr);
  }
  if (made != nullptr) {
    *made = result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
  }
  return result;
}

bool DeleteFileIfPresent(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '\0') return true;
  // This test has to come before FileExists, which accepts folders too. An empty or absent name
  // counts as success, since nothing is left to delete.
  if (IsFolder(path)) return false;
  if (!FileExists(path)) return true;
  // remove() fails on a read-only file, so the attributes are cleared first.
  SetAttributes(path, 0);
  return remove(path) == 0;
}

void SetAttributes(const char* path, unsigned flags) {
  if (path == nullptr) return;
  const unsigned kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it is used just for 0; otherwise bits
  // outside `kept` are dropped.
  DWORD attributes = flags == 0 ? FILE_ATTRIBUTE_NORMAL : (flags & kept);
  SetFileAttributesA(path, attributes);
}

// A network path has no drive to select. For other paths the first character is taken as the drive
// letter without a look at the colon, so the path must be absolute: "c:\x" gives 'C' and drive 3.
void EnterFolder(const char* path) {
  if (IsEmpty(path)) return;
  bool reachable = IsUncPath(path);
  if (!reachable) {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    reachable = letter >= 'A' && letter <= 'Z' && ChangeDrive(letter - 'A' + 1);
  }
  if (reachable) SetCurrentFolder(path);
}

bool SetCurrentFolder(const char* path) {
  if (IsEmpty(path)) return false;
  for (const char* p = path; *p != '\0'; ++p) {
    // Without the cast, characters above 127 would be negative where char is signed, and accented
    // folder names would be refused as control characters.
    if (static_cast<unsigned char>(*p) < 32) return false;
  }
  char copy[MAX_PATH];
  CopyText(copy, sizeof copy, path);
  FailCriticalErrors guard;
  // Entering the folder the process is already in opens it again under Wine; the
  // copy returns to the source folder before every file.
  if (IsCurrentFolder(copy)) return true;
  return SetCurrentDirectoryA(copy) != FALSE;
}

bool SetCurrentFolderAbsolute(const char* folder) {
  // "E:" alone names the current folder of drive E, which a shortcut or a command
  // prompt may have left below its root.
  if (folder != nullptr && folder[0] != '\0' && folder[1] == ':' && folder[2] == '\0') {
    char root[] = {folder[0], ':', '\\', '\0'};
    return SetCurrentFolder(root);
  }
  return SetCurrentFolder(folder);
}

bool ChangeDrive(int number) {
  if (number < 1 || number > 26) return false;
  // _getdrive counts from 1 for A: as well, so the numbers compare directly.
  if (_getdrive() == number) return true;
  FailCriticalErrors guard;
  return _chdrive(number) == 0;
}

void AddBackslash(char* path) {
  if (IsEmpty(path)) return;
  size_t length = strlen(path);
  // Paths live in MAX_PATH buffers; one that is already full stays as it is.
  if (path[length - 1] != '\\' && length + 1 < MAX_PATH) {
    path[length] = '\\';
    path[length + 1] = '\0';
  }
}

// A drive root loses its backslash too: "C:\" becomes "C:", which Windows reads as that drive's
// own current folder. SetCurrentFolderAbsolute puts the root back.
void RemoveTrailingBackslashes(char* path) {
  if (IsEmpty(path)) return;
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == '\\') path[--length] = '\0';
}

void TrimTrailingWhite(char* text) {
  if (text == nullptr) return;
  // strchr would also match a zero byte, but the character before the end found by strlen is never
  // one.
  size_t length = strlen(text);
  while (length > 0 && strchr(" \t\r\n", text[length - 1]) != nullptr) text[--length] = '\0';
}

void TrimTrailingSpaces(char* text) {
  if (text == nullptr) return;
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

void StripLeadingChar(char* text, char character) {
  if (IsEmpty(text)) return;
  char* rest = text;
  while (*rest == character) rest = CharNextA(rest);
  // The two ranges overlap, hence memmove; the extra 1 moves the terminator along.
  if (rest != text) memmove(text, rest, strlen(rest) + 1);
}

// Works in one pass in place, because the write position never gets ahead of the read position.
void RemoveChar(char* text, char character) {
  if (IsEmpty(text)) return;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in != character) *out++ = *in;
  }
  *out = '\0';
}

// Takes every quote at either end, not just one pair, and leaves those inside: ""a"b" becomes a"b.
void StripQuotes(char* text) {
  if (text == nullptr) return;
  StripLeadingChar(text, '"');
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == '"') text[--length] = '\0';
}

// Relative paths are resolved against the current folder, so the result depends on earlier folder
// changes. A path that cannot be resolved within MAX_PATH stays unchanged.
void MakeAbsolute(char* path) {
  if (IsEmpty(path)) return;
  char full[MAX_PATH];
  if (_fullpath(full, path, sizeof full) != nullptr) CopyText(path, MAX_PATH, full);
}

void ReplaceExtension(char* path, const char* extension) {
  if (path == nullptr) return;
  if (extension == nullptr) extension = "";
  // The file name starts after the drive and the last folder separator; its
  // extension is the part from its last dot.
  size_t length = strnlen(path, MAX_PATH - 1);
  path[length] = '\0';
  // The search for the dot starts at the file name, or a dot in a folder name would be cut:
  // "C:\v1.2\setup" with "ini" becomes "C:\v1.2\setup.ini".
  size_t nameStart = (length >= 2 && path[1] == ':') ? 2 : 0;
  for (size_t i = nameStart; i < length; ++i) {
    if (IsPathSeparator(path[i])) nameStart = i + 1;
  }
  const char* dot = strrchr(path + nameStart, '.');
  if (dot != nullptr) path[dot - path] = '\0';
  // The extension may come with or without its dot; an empty one just removes the old extension.
  if (extension[0] != '\0' && extension[0] != '.') AppendText(path, MAX_PATH, ".");
  AppendText(path, MAX_PATH, extension);
}

int ContainsNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || pattern[0] == '\0') return -1;
  size_t textLength = strlen(text);
  size_t patternLength = strlen(pattern);
  if (patternLength > textLength) return -1;
  // Folds a to z alone, whatever the locale; other bytes must match exactly.
  auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
  for (size_t start = 0; start + patternLength <= textLength; ++start) {
    size_t i = 0;
    while (i < patternLength && fold(text[start + i]) == fold(pattern[i])) ++i;
    if (i == patternLength) return static_cast<int>(start);
  }
  return -1;
}

// The cast drops the fraction, so adding half away from zero rounds: 2.5 gives 3 and -2.5 gives
// -3. The value must lie within the range of an int.
int RoundToInt(double value) {
  return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

// The result points into `path` and lives only as long as it does; a path that ends in a separator
// gives an empty name.
const char* FileNameOf(const char* path) {
  if (path == nullptr) return "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsPathSeparator(*p) || *p == ':') name = p + 1;
  }
  return name;
}
