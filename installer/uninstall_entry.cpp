/*
 * Writes, reads and deletes the product's key under the Uninstall branch of HKEY_LOCAL_MACHINE,
 * and copies the running program into the target folder as the uninstall program. Registration,
 * reading and removal form the key name alike, from the product key or, when that is empty, the
 * built-in display name, so they meet at one key. A removable entry names the copy in the target
 * folder, which must therefore be placed for its commands to work. A journal, when given, learns
 * of the old file or key before it is touched.
 */
#include "uninstall_entry.h"

#include <windows.h>

#include <cstring>

#include "context.h"
#include "handles.h"
#include "log.h"
#include "paths.h"
#include "plan.h"
#include "record.h"
#include "rollback.h"
#include "syslib.h"

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool SetText(HKEY key, const char* name, const char* text) {
  // Strings are stored with their terminator.
  DWORD size = static_cast<DWORD>(strlen(text) + 1);
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const char* name, DWORD number) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
         ERROR_SUCCESS;
}

// An earlier install of the other kind may have left the value in the same key.
bool DropValue(HKEY key, const char* name) {
  // A value that is already missing counts as dropped, so a fresh key does not make the
  // registration report a failure.
  LONG result = RegDeleteValueA(key, name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace

const char kUninstallDisplayName[] = "KVQ on the Web BRISK";
const char kUninstallProgramName[] = "uninstall.exe";

std::string UninstallProgramPath(const char* targetFolder) {
  return WithBackslash(targetFolder != nullptr ? targetFolder : "") + kUninstallProgramName;
}

bool PlaceUninstallProgram(const char* targetFolder, InstallJournal* journal) {
  const std::string program = UninstallProgramPath(targetFolder);
  if (!FitsPath(program)) {
    InstallLogFormat("No uninstall program: %s makes too long a path", program.c_str());
    return false;
  }
  // Installing again from the uninstall program itself finds it in place.
  if (_stricmp(program.c_str(), Context.ModulePath) == 0) return true;
  // KeepFile must come before the copy, because the FALSE below lets CopyFileA overwrite the
  // program already there. MadeFile follows only a copy that succeeded.
  if (journal != nullptr) journal->KeepFile(program.c_str());
  if (!CopyFileA(Context.ModulePath, program.c_str(), FALSE)) {
    InstallLogFormat("No uninstall program: %s could not be copied to %s (error %lu)", Context.ModulePath,
                     program.c_str(), GetLastError());
    return false;
  }
  if (journal != nullptr) journal->MadeFile(program.c_str());
  InstallLogFormat("Uninstall program: %s", program.c_str());
  return true;
}

bool RegisterUninstallEntry(const SetupPlan& plan, DWORD estimatedSizeKb, bool removable, bool complete,
                            InstallJournal* journal) {
  char subkey[MAX_PATH];
  CopyText(subkey, sizeof subkey, kUninstallKey);
  AppendText(subkey, sizeof subkey, plan.identity.key.empty() ? kUninstallDisplayName : plan.identity.key.c_str());
  // Has to run before RegCreateKeyA: afterwards a key made here could not be told from one that
  // was there before.
  if (journal != nullptr) journal->EntryBefore(subkey);

  UniqueKey key;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, subkey, key.put()) != ERROR_SUCCESS) return false;

  // A failed value does not stop the ones after it.
  bool written = SetText(key.get(), "DisplayName",
                         plan.identity.displayName.empty() ? kUninstallDisplayName : plan.identity.displayName.c_str());
  if (removable) {
    const std::string quoted = "\"" + UninstallProgramPath(Context.TargetFolder) + "\"";
    // Here and below the call stands to the left of &&, so it runs even when `written` is already
    // false, and one failure still makes the final result false.
    written = DropValue(key.get(), "NoRemove") && written;
    written = SetNumber(key.get(), "NoModify", 1) && written;
    written = SetNumber(key.get(), "NoRepair", 1) && written;
    written = SetText(key.get(), "DisplayIcon", quoted.c_str()) && written;
    written = SetText(key.get(), "UninstallString", (quoted + " /UNINSTALL").c_str()) && written;
    written = SetText(key.get(), "QuietUninstallString", (quoted + " /UNINSTALL /S").c_str()) && written;
  } else {
    // The two characters beyond MAX_PATH leave room for the ",1" added to the longest module path.
    char icon[MAX_PATH + 2];
    CopyText(icon, sizeof icon, Context.ModulePath);
    AppendText(icon, sizeof icon, ",1");
    written = SetNumber(key.get(), "NoRemove", 1) && written;
    written = SetNumber(key.get(), "NoModify", 1) && written;
    written = SetNumber(key.get(), "NoRepair", 1) && written;
    written = SetText(key.get(), "DisplayIcon", icon) && written;
    written = SetText(key.get(), "UninstallString", Context.ModulePath) && written;
    written = DropValue(key.get(), "QuietUninstallString") && written;
  }

  // The detection values; a key the script does not give writes nothing.
  if (complete && !plan.version.empty()) {
    written = SetText(key.get(), "DisplayVersion", plan.version.c_str()) && written;
  }
  if (!plan.publisher.empty()) written = SetText(key.get(), "Publisher", plan.publisher.c_str()) && written;
  if (Context.TargetFolder[0] != '\0') {
    written = SetText(key.get(), "InstallLocation", Context.TargetFolder) && written;
  }
  if (estimatedSizeKb > 0) written = SetNumber(key.get(), "EstimatedSize", estimatedSizeKb) && written;
  // Closing counts as one of the steps.
  return RegCloseKey(key.release()) == ERROR_SUCCESS && written;
}

// The id comes from the install record. A record path that is too long, a missing id and one that
// ProductIdRefusal objects to all end as an empty string.
std::string InstalledProductKey(const std::string& installFolder) {
  const std::string record = WithBackslash(installFolder) + kInstallRecordName;
  char id[100] = "";
  if (FitsPath(record)) ReadProfileValue(record.c_str(), "Program", "productid", "", id, sizeof id);
  return id[0] != '\0' && ProductIdRefusal(id) == nullptr ? id : "";
}

InstalledEntry ReadUninstallEntry(const std::string& productKey) {
  InstalledEntry entry;
  const std::string subkey = std::string(kUninstallKey) + (productKey.empty() ? kUninstallDisplayName : productKey);
  UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return entry;
  entry.present = true;
  char text[MAX_PATH] = "";
  DWORD size = sizeof text;
  if (RegGetValueA(key.get(), nullptr, "DisplayVersion", RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS) {
    entry.hasVersion = true;
    entry.version = text;
  }
  // RegGetValueA has set `size` to the bytes it stored: after version "1.2" it is 4, and a
  // location longer than three characters would fail with ERROR_MORE_DATA. Both are therefore
  // reset before the second read.
  text[0] = '\0';
  size = sizeof text;
  if (RegGetValueA(key.get(), nullptr, "InstallLocation", RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS &&
      text[0] != '\0') {
    entry.location = WithBackslash(text);
  }
  return entry;
}

EntryRemoval RemoveUninstallEntry(const std::string& installFolder, const std::string& productKey) {
  // A key that could climb out of the Uninstall key is never opened.
  if (!productKey.empty() && ProductIdRefusal(productKey) != nullptr) return EntryRemoval::Failed;
  std::string subkey = std::string(kUninstallKey) + (productKey.empty() ? kUninstallDisplayName : productKey);
  UniqueKey key;
  LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, key.put());
  if (error == ERROR_FILE_NOT_FOUND) return EntryRemoval::Absent;
  if (error != ERROR_SUCCESS) return EntryRemoval::Failed;
  char location[MAX_PATH] = "";
  DWORD size = sizeof location;
  if (RegGetValueA(key.get(), nullptr, "InstallLocation", RRF_RT_REG_SZ, nullptr, location, &size) ==
          ERROR_SUCCESS &&
      _stricmp(WithBackslash(location).c_str(), WithBackslash(installFolder).c_str()) != 0) {
    return EntryRemoval::NotOurs;
  }
  // Windows keeps a deleted key until its last handle is closed, so ours goes first. RegDeleteKeyA
  // refuses a key that has subkeys, which is reported as Failed.
  key.reset();
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey.c_str()) == ERROR_SUCCESS ? EntryRemoval::Removed
                                                                           : EntryRemoval::Failed;
}
