#pragma once

#include <cstddef>
#include <string>

// Small in-place operations on caller-owned, zero-terminated ANSI paths. A text
// that grows needs a buffer of MAX_PATH bytes. Several helpers change the current
// folder or drive; that is part of what they do.

bool FileExists(const char* path);
bool IsFolder(const char* path);
bool IsFolderEmpty(const char* path);  // leaves the folder current
bool IsUncPath(const char* path);
bool IsDotName(const char* name);

// Windows error code: 183 when the folder already exists (it is then current),
// otherwise that of SHCreateDirectoryExA. `made` is true for 0, 80 and 183.
int MakeFolder(const char* path, bool* made);
bool DeleteFileIfPresent(const char* path);
void SetAttributes(const char* path, unsigned flags);

void EnterFolder(const char* path);
bool SetCurrentFolder(const char* path);
// The same for a folder kept without its trailing backslash: a drive alone ("E:")
// is made current as its root, never as that drive's own current folder.
bool SetCurrentFolderAbsolute(const char* folder);
bool ChangeDrive(int number);  // 1 = A: ... 26 = Z:

void AddBackslash(char* path);  // needs room for one more character
void RemoveTrailingBackslashes(char* path);
void TrimTrailingWhite(char* text);
void TrimTrailingSpaces(char* text);
void StripLeadingChar(char* text, char character);
void RemoveChar(char* text, char character);
void StripQuotes(char* text);
void MakeAbsolute(char* path);  // path holds MAX_PATH bytes
void ReplaceExtension(char* path, const char* extension);  // path holds MAX_PATH bytes

// Position of the first match, or -1: letters A to Z compared without case.
int ContainsNoCase(const char* text, const char* pattern);
int RoundToInt(double value);

// The file's name with its extension: the part after the last backslash, slash or
// drive colon.
const char* FileNameOf(const char* path);

// Bounded helpers used throughout: copy or append, always terminated, never past
// `size`. They return false when the text had to be cut.
bool CopyText(char* target, size_t size, const char* source);
bool AppendText(char* target, size_t size, const char* source);

// What JoinPath leaves in `out` when the whole path does not fit.
enum class JoinCut { Empty, KeepStart };

// `folder`, a backslash unless it is empty or ends with one, and `name`, into `out`
// of `size` bytes (`out` may be `folder`). False when the whole path does not fit:
// `out` is then empty, so that no caller deletes or writes a cut path, which names
// some other file; with JoinCut::KeepStart it holds as much of the path as fits.
bool JoinPath(char* out, size_t size, const char* folder, const char* name, JoinCut cut = JoinCut::Empty);

// The same rules for paths kept in strings: whether one fits a MAX_PATH buffer, and
// a non-empty folder ending in a backslash (one is added when it has none).
bool FitsPath(const std::string& path);
std::string WithBackslash(std::string folder);
