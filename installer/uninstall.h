#pragma once

#include <windows.h>

#include <string>

struct SetupPlan;

// The product's entry in Windows' list of installed programs. The entry only
// informs: removing, changing and repairing are not offered.

// The display name the entry is registered under; built into the installer.
extern const char kUninstallDisplayName[];

// Creates or opens the entry's key and writes its six values, and the values a
// deployment tool detects the installation by: InstallLocation (the target folder),
// EstimatedSize (KiB, when `estimatedSizeKb` is not 0), and DisplayVersion and
// Publisher from [program] version= and publisher= when the script has them. True
// when the key and every value were written and the key closed.
bool RegisterUninstallEntry(const SetupPlan& plan, DWORD estimatedSizeKb = 0);

// What became of the entry at the uninstall.
enum class EntryRemoval {
  Removed,
  Absent,
  NotOurs,  // it names another install folder: a later install elsewhere owns it
  Failed,
};

// Deletes the entry's key when it is the entry of the install in `installFolder`:
// its InstallLocation names that folder, or it has none.
EntryRemoval RemoveUninstallEntry(const std::string& installFolder);
