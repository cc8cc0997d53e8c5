#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plan.h"

// Which browser a record stands for. Its name is what the log shows.
enum BrowserKind : int32_t {
  BrowserDefault = 0,
  BrowserIE = 1,
  BrowserFF = 2,
  BrowserChrome = 3,
  BrowserOpera = 4,
  BrowserSafari = 5,
  BrowserUnknown = 6,
};

// "Default", "IE", "FF", "Chrome", "Opera", "Safari" or "Unknown".
const char* BrowserKindName(BrowserKind kind);

// One browser installation folder.
struct BrowserRecord {
  std::string folder;  // ends in a backslash; never empty
  BrowserKind kind;
  std::vector<std::string> pluginFolders;  // each ends in a backslash
  // The program file the first source named (a name in `folder`); empty when the
  // source named the folder only.
  std::string program = "";
  // Its PE machine, read with the plug-in folders; 0 when it cannot be told.
  uint16_t machine = 0;
};

// The browsers found at start-up, in order of discovery; no two folders are equal
// ignoring case.
extern std::vector<BrowserRecord> BrowserList;

// The program-files folders the search walks.
using ProgramFolderRoots = std::vector<std::string>;

// CSIDL_PROGRAM_FILES and then CSIDL_PROGRAM_FILESX86, each only when the shell
// names it; empty when the shell has no SHGetFolderPathA.
ProgramFolderRoots ShellProgramFolderRoots();

// Whether this is a 32-bit process on 64-bit Windows.
bool RunsOnWow64();

// The 64-bit program files folder, from the native registry view; empty when it
// cannot be read.
std::string NativeProgramFolder();

// ShellProgramFolderRoots and, with `nativeView`, the 64-bit program files folder
// after them.
ProgramFolderRoots DiscoveryProgramFolderRoots(bool nativeView);

// Builds the BrowserList from every source and gives each record its plug-in
// folders; on 64-bit Windows a 32-bit installer reads the 64-bit view as well.
void DiscoverBrowsers();
// The same, searching the given roots instead of the shell's program-files folders.
// With `nativeView` the registry sources are also read in the 64-bit view, each
// after its 32-bit reading; what they report merges as any report does.
void DiscoverBrowsersIn(const ProgramFolderRoots& roots, bool nativeView = false);

// The default browser's program from the http handler's command: leading blanks and
// quotes skipped, cut after the first ".exe"; empty when the result does not fit a
// MAX_PATH buffer.
std::string DefaultBrowserFromCommand(const char* command);

// Adds a record for the folder of `path` (its own folder when `pathIsFile` is false)
// or merges the report into the record that already has that folder.
void AddBrowser(const char* path, BrowserKind kind, bool pathIsFile);

// Searches below `root` (MAX_PATH bytes; a backslash is appended in place) for the
// built-in browser signatures and those of the script's [Browsers] section.
void SearchProgramFolder(char* root);


// Tests every folder directly below `folder` whose name matches `pattern`, and every
// folder at any depth below those, for `exeName`.
void FindBrowserFolders(std::string folder, std::string pattern, std::string exeName, BrowserKind kind);
// Tests every folder at any depth below `folder` for `exeName`.
void FindBrowserInTree(std::string folder, std::string exeName, BrowserKind kind);
