#pragma once

#include <windows.h>

#include <string>

struct SetupPlan;
class InstallJournal;

// The product's entry in Windows' list of installed programs. Without [program]
// uninstall=yes the entry only informs: removing, changing and repairing are not
// offered. With it, the install places its own program in the target folder as the
// uninstall program, and the entry offers removal through it.

// The display name the entry is registered under when the script names no
// identity of its own (plan.h, ProductIdentity).
extern const char kUninstallDisplayName[];
// The uninstall program's name in the target folder.
extern const char kUninstallProgramName[];

// The uninstall program's path in `targetFolder` (which ends in a backslash).
std::string UninstallProgramPath(const char* targetFolder);

// Copies the running program (Context.ModulePath) into `targetFolder` as the
// uninstall program. False, with a log line, when it could not be placed.
// `journal` (when given) keeps the one there and notes the new one, for a rollback.
bool PlaceUninstallProgram(const char* targetFolder, InstallJournal* journal = nullptr);

// Creates or opens the entry's key (named by plan.identity) and writes its values, and the values a
// deployment tool detects the installation by: InstallLocation (the target folder),
// EstimatedSize (KiB, when `estimatedSizeKb` is not 0), and DisplayVersion and
// Publisher from [program] version= and publisher= when the script has them.
// `removable`: the uninstall program lies in Context.TargetFolder, and the entry
// names it instead of the installer. `complete`: the install is whole; otherwise
// DisplayVersion is left as it is (an earlier install's, or none), so that the
// detection rule does not answer a version that is not in place. True when the key
// and every value were written and the key closed.
// `journal` (when given) notes the key's values as they were, for a rollback.
bool RegisterUninstallEntry(const SetupPlan& plan, DWORD estimatedSizeKb = 0, bool removable = false,
                            bool complete = true, InstallJournal* journal = nullptr);

// What became of the entry at the uninstall.
enum class EntryRemoval {
  Removed,
  Absent,
  NotOurs,  // it names another install folder: a later install elsewhere owns it
  Failed,
};

// Deletes the entry's key `productKey` (the built-in one when empty) when it is
// the entry of the install in `installFolder`: its InstallLocation names that
// folder, or it has none.
EntryRemoval RemoveUninstallEntry(const std::string& installFolder, const std::string& productKey = std::string());

// What the product's entry says of the install it describes.
struct InstalledEntry {
  bool present = false;
  bool hasVersion = false;
  std::string version;   // DisplayVersion
  std::string location;  // InstallLocation, ending in a backslash; empty when none
};

// The Uninstall key of the product installed in `installFolder`, as its record
// names it; empty for the built-in product (and for a record that names none or
// one that cannot be used). Only for the lock: the removal judges the record itself.
std::string InstalledProductKey(const std::string& installFolder);

// Reads the entry of the key `productKey`.
InstalledEntry ReadUninstallEntry(const std::string& productKey);
