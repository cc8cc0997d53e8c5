#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser_record.h"
#include "plan.h"

class InstallView;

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

// Builds the BrowserList from every source, the signatures of the plan's [Browsers]
// among them, and gives each record its plug-in folders; on 64-bit Windows a
// 32-bit installer reads the 64-bit view as well. A probe file that can be neither
// found nor made is told through `view`.
void DiscoverBrowsers(const SetupPlan& plan, InstallView& view);
// The same, searching the given roots instead of the shell's program-files folders.
// With `nativeView` the registry sources are also read in the 64-bit view, each
// after its 32-bit reading; what they report merges as any report does.
void DiscoverBrowsersIn(const ProgramFolderRoots& roots, const SetupPlan& plan, InstallView& view,
                        bool nativeView = false);

// The default browser's program from the http handler's command: leading blanks and
// quotes skipped, cut after the first ".exe"; empty when the result does not fit a
// MAX_PATH buffer.
std::string DefaultBrowserFromCommand(const char* command);

// Adds a record for the folder of `path` (its own folder when `pathIsFile` is false)
// or merges the report into the record that already has that folder.
void AddBrowser(const char* path, BrowserKind kind, bool pathIsFile);

// Searches below `root` (MAX_PATH bytes; a backslash is appended in place) for the
// built-in browser signatures and those of the plan's [Browsers] section.
void SearchProgramFolder(char* root, const SetupPlan& plan);


// Tests every folder directly below `folder` whose name matches `pattern`, and every
// folder at any depth below those, for `exeName`.
void FindBrowserFolders(std::string folder, std::string pattern, std::string exeName, BrowserKind kind);
// Tests every folder at any depth below `folder` for `exeName`.
void FindBrowserInTree(std::string folder, std::string exeName, BrowserKind kind);
