#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"

// An unattended install that fails (1602, 1603) puts the machine back as it found
// it, so that the earlier version keeps working and the detection rule keeps
// answering its version. Each step of the run notes in the journal what undoes
// it: a file it replaces is first moved (a rename, not a copy) into a private folder
// in the target folder, which lies on the same volume; what it makes is noted as
// soon as it is there; the registry values, settings entries and the Uninstall
// entry it writes are noted as they were before. The journal is also written, line
// by line as the run goes, into the installer's own folder, so that a run killed
// hard is rolled back by the next install or uninstall of the product.
//
// The run owns one journal and hands it to its steps; a step given none (the
// dialog, a test) changes the machine as it always did.

class InstallJournal {
 public:
  InstallJournal() = default;
  // Closes the file: a journal neither committed nor rolled back stays on disk.
  ~InstallJournal() = default;
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Starts the journal of the product `productKey` (empty or the built-in key:
  // the built-in product). False, with a log line, when it cannot be written: the
  // run then goes on as a run without rollback.
  bool Start(const std::string& productKey);
  bool active() const { return file_.valid(); }

  enum class KeepResult {
    Kept,     // moved into the kept folder; nothing stands at `path` now
    Absent,   // nothing there
    NotKept,  // there, but it cannot be moved (in use, a folder, another volume)
  };
  // Before `path` is replaced: moves what stands there (a file, or a link as
  // itself, never followed) into the kept folder, through the handle it checked.
  KeepResult KeepFile(const char* path);
  // After the run has made the file `path` (a new file, or one in a kept one's place).
  void MadeFile(const char* path);
  // After the run has made the folder `folder`.
  void MadeFolder(const std::string& folder);
  // Before the link scheme `scheme` is written.
  void SchemeBefore(const std::string& scheme);
  // Before [Setup] `name` is written to the shared settings file `file`, which
  // the run has just made its own; `fileExisted`: it was there before the claim.
  void SettingBefore(const char* file, const char* name, bool fileExisted);
  // After the library `path` answered its registration.
  void Registered(const char* path);
  // After `staged` was made to replace `target` at the next restart.
  void StagedForRestart(const char* staged, const char* target);
  // Before the Uninstall entry's key `subkey` (under HKEY_LOCAL_MACHINE) is written.
  void EntryBefore(const std::string& subkey);

  // Undoes every step, last first, one log line each, then deletes the kept
  // copies' folder and the journal.
  void RollBack();
  // The run succeeded: deletes the kept copies and the journal.
  void Commit();

  // One noted step: its kind and its fields, as the journal's lines hold them.
  struct Step {
    char kind = 0;
    std::vector<std::string> fields;
  };
  // For a journal read back from disk.
  void Adopt(std::vector<Step> steps, UniqueFile file, const std::string& path);

 private:
  // `mayWait`: the line may wait for the next ones before it is written.
  void Note(char kind, const std::vector<std::string>& fields, bool mayWait = false);
  void Flush();
  static constexpr size_t kPendingBytes = 4096;
  bool MakeKeptFolder();

  UniqueFile file_;
  std::string path_;
  std::string keptFolder_;  // ending in a backslash; empty until something is kept
  bool keptFolderRefused_ = false;
  int keptCount_ = 0;
  std::vector<Step> steps_;
  std::string pending_;  // lines not yet written
};

// The journal's file name for the product `productKey`.
std::string JournalNameFor(const std::string& productKey);

// Before an install or an uninstall of `productKey` does anything: a journal a
// killed run left in the installer's own folder is judged (the installer's own
// plain file, no link, one name, nobody else may write it) and, when trusted,
// rolled back, said in the log. An untrusted one is left untouched, with a log line.
void RollBackLeftJournal(const std::string& productKey);

// Journal lines as text and back; for the file and the tests.
std::string JournalLine(const InstallJournal::Step& step);
bool ParseJournalLine(const std::string& line, InstallJournal::Step& step);
