#pragma once

#include <windows.h>

#include <string>

// The launcher's process-wide state. The Java VM's part lives with the client
// invocation code.
struct LauncherState {
  HINSTANCE instance;
  HWND window;
  char settingsPath[MAX_PATH];  // npvelox.ini in the all-users application-data folder; empty: none read
};
extern LauncherState g_launcher;

// The folder lnvelox.exe was started from, without a trailing backslash; empty
// when it cannot be had.
std::string LauncherFolder();

// Drops one trailing backslash if there is one, then appends one: "" gives "\".
void NormalizeFolder(std::string& folder);
void RemoveTrailingBackslashes(std::string& path);

// Fills g_launcher.settingsPath; leaves it empty when the all-users folder cannot
// be had, rather than reading a file from a place any user may write.
void ComputeSettingsPath();

enum class FileSource { Settings, Search, Default, Refused };
struct InstalledFile {
  std::string path;
  FileSource source;
};

// The full path of an installed file, at most MAX_PATH - 1 characters: [Setup] key
// of the settings file, else the first fileName found under the launcher's folder,
// else defaultPath. A recorded value that is not a full local path ("X:\...") is
// refused: it would be taken relative to the browser's current folder.
InstalledFile ResolveInstalledFile(const char* key, const char* fileName, const char* defaultPath);

// Depth-first search under folder for an entry named fileName (case-insensitive);
// the first match in the system's listing order, or an empty text. Reparse points
// are never entered and paths longer than MAX_PATH - 1 characters are passed over.
// An empty folder text names no folder: nothing is searched.
std::string FindFileUnderFolder(const std::string& folder, const char* fileName);
