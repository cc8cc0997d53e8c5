/*
 * Keeps a journal of what an install run changes, so the run can be undone by itself or, after a
 * kill, by a later one. Start opens the journal, the Note-based methods add a step to steps_ and
 * to the file, and the run ends in Commit, which drops the kept files, or RollBack, which undoes
 * the steps from last to first. RollBackLeftJournal reads a journal left on disk, checks it,
 * filters its steps and hands them through Adopt to the same RollBack. Start cannot make a new
 * journal while an old one stands, so the left one has to be dealt with first. Each step is a
 * one-letter kind with fields read by position, so writer and undoer must agree on their order.
 */
#include "rollback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "log.h"
#include "machine_lock.h"
#include "paths.h"
#include "permissions.h"
#include "plan.h"
#include "protected_folders.h"
#include "record.h"
#include "registration.h"
#include "removal_copy.h"
#include "removal_plan.h"
#include "rollback_files.h"
#include "setup_folder.h"

using namespace rollback_files;

namespace {

// What the kept folder's name begins with in the target folder; 16 random hex
// digits follow.
const char kKeptFolderPrefix[] = ".rollback-";
const char kClassesKey[] = "Software\\Classes\\";
// What a settings value reads as when it is not there: no value can hold it.
const char kAbsent[] = "\x01\x02";

// Writes each byte as two lowercase digits, so "C:" becomes "433a". Tabs, line ends and zero bytes
// inside a field can then never be taken for the journal's own separators.
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Uppercase digits are refused: Hex writes only lowercase ones, so anything else did not come from
// it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// On false, `text` may hold the part decoded so far and must not be used. An empty string is valid
// and gives an empty field.
bool FromHex(const std::string& hex, std::string& text) {
  if (hex.size() % 2 != 0) return false;
  text.clear();
  for (size_t at = 0; at < hex.size(); at += 2) {
    const int high = HexDigit(hex[at]);
    const int low = HexDigit(hex[at + 1]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
  }
  return true;
}

// Guards each read of step.fields by index, since a journal read from disk may hold a line with
// fewer fields than its kind needs.
bool Field(const InstallJournal::Step& step, size_t count) { return step.fields.size() >= count; }

}  // namespace

// Start and RollBackLeftJournal both take the name from here, which is how a later run finds the
// journal of the same product. An empty key and the built-in product's key, compared without case,
// share the plain name.
std::string JournalNameFor(const std::string& productKey) {
  if (productKey.empty() || _stricmp(productKey.c_str(), BuiltInIdentity().key.c_str()) == 0) {
    return "rollback.journal";
  }
  return "rollback." + productKey + ".journal";
}

// A step 'F' with the field "C:" gives F, a tab, 433a and CR LF.
std::string JournalLine(const InstallJournal::Step& step) {
  std::string line(1, step.kind);
  for (const std::string& field : step.fields) line += "\t" + Hex(field);
  return line + "\r\n";
}

// The reverse of JournalLine. False means the line is cut short or malformed; `step` may then be
// partly filled.
bool ParseJournalLine(const std::string& line, InstallJournal::Step& step) {
  step = InstallJournal::Step();
  // A whole line ends in CR LF (the LF may be cut off already): one without was
  // cut short by a kill.
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty() || text.back() != '\r') return false;
  text.pop_back();
  if (text.empty() || (text.size() > 1 && text[1] != '\t')) return false;
  step.kind = text[0];
  // `at` stands on the tab before a field. For F, tab, 433a it is 1, no further tab follows, and
  // the field runs to the end. Two tabs in a row give an empty field, which has to be kept or the
  // later fields would shift to wrong positions.
  for (size_t at = 1; at < text.size();) {
    const size_t next = text.find('\t', at + 1);
    std::string field;
    if (!FromHex(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1), field)) {
      return false;
    }
    step.fields.push_back(field);
    at = next == std::string::npos ? text.size() : next;
  }
  return true;
}

// On false the reason has been logged and no journal is open, so this run has no rollback.
bool InstallJournal::Start(const std::string& productKey) {
  std::string folder;
  std::string why;
  if (!OpenSetupFolder(folder, why)) {
    InstallLogFormat("No rollback for this run: %s", why.c_str());
    return false;
  }
  path_ = folder + JournalNameFor(productKey);
  // CREATE_NEW fails when a journal is already there, so one left by a stopped run is not
  // overwritten. DELETE access lets Commit and RollBack remove the file through this very handle,
  // which shares the file for reading only.
  file_.reset(CreateFileA(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file_) {
    InstallLogFormat("No rollback for this run: its journal %s cannot be made (error %lu)", path_.c_str(),
                     GetLastError());
    return false;
  }
  return true;
}

// Takes over steps read from disk together with the open journal, so that RollBack can treat them
// as its own and delete the file when it is done.
void InstallJournal::Adopt(std::vector<Step> steps, UniqueFile file, const std::string& path) {
  steps_ = std::move(steps);
  file_ = std::move(file);
  path_ = path;
  for (const Step& step : steps_) {
    if (step.kind == 'C' && Field(step, 1)) keptFolder_ = step.fields[0];
  }
}

// With `mayWait` the line may stay in pending_ until kPendingBytes have gathered. Any step that
// may not wait writes out everything before it too, so the lines on disk keep the order of the
// steps.
void InstallJournal::Note(char kind, const std::vector<std::string>& fields, bool mayWait) {
  Step step;
  step.kind = kind;
  step.fields = fields;
  // The line has to be built before the next statement moves the step away.
  pending_ += JournalLine(step);
  steps_.push_back(std::move(step));
  // On disk before the step it undoes takes effect: a run killed at any point
  // leaves a journal that names what it changed.
  if (!mayWait || pending_.size() >= kPendingBytes) Flush();
}

// pending_ is emptied even after a failed write; steps_ still holds those steps, so a rollback
// within this process knows them.
void InstallJournal::Flush() {
  DWORD written = 0;
  if (file_ && !pending_.empty() &&
      (!WriteFile(file_.get(), pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr) ||
       written != pending_.size())) {
    InstallLogFormat("The rollback journal %s cannot be written (error %lu)", path_.c_str(), GetLastError());
  }
  pending_.clear();
}

// Makes the private folder for replaced files on first need and remembers the outcome: after a
// success keptFolder_ answers, after a failure keptFolderRefused_ does.
bool InstallJournal::MakeKeptFolder() {
  if (!keptFolder_.empty()) return true;
  // Said once: the files after the first are replaced without a word more.
  if (keptFolderRefused_) return false;
  // Set before the attempt so that every failing path below leaves it set. A success never reads
  // it again, as keptFolder_ is tested first.
  keptFolderRefused_ = true;
  const std::string random = RandomCopyFolderName();
  // Takes the last 16 characters of the random name. One of 16 or fewer leaves `digits` empty,
  // which the test below treats as a failure.
  const std::string digits = random.size() > 16 ? random.substr(random.size() - 16) : std::string();
  const std::string folder = WithBackslash(Context.TargetFolder) + kKeptFolderPrefix + digits;
  // The trial name with five digits makes sure that numbered files will still fit below the
  // folder; KeepFile checks each real name again.
  if (digits.empty() || !FitsPath(folder + "\\00000") || !MakePrivateFolder(folder)) {
    InstallLogFormat("No folder for the files this run replaces: %s cannot be made (error %lu)", folder.c_str(),
                     GetLastError());
    return false;
  }
  keptFolder_ = folder + "\\";
  // Noted ahead of every 'K' step, so the reverse walk reaches the folder only after the files in
  // it have been moved back.
  Note('C', {keptFolder_});
  return true;
}

// Moves the file about to be replaced into the kept folder. Absent means there was nothing at
// `path`; NotKept means that something may be there which a rollback could not bring back.
InstallJournal::KeepResult InstallJournal::KeepFile(const char* path) {
  if (!active() || path == nullptr) return KeepResult::NotKept;
  UniqueFile file = OpenItself(path, DELETE);
  if (!file) return NotThere(GetLastError()) ? KeepResult::Absent : KeepResult::NotKept;
  BY_HANDLE_FILE_INFORMATION found;
  // A real folder is not kept, but a link to a folder is, as the link itself. MakeKeptFolder comes
  // last so that no folder is made until there is something to put in it.
  if (!GetFileInformationByHandle(file.get(), &found) ||
      ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
       (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) ||
      !MakeKeptFolder()) {
    return KeepResult::NotKept;
  }
  const std::string kept = keptFolder_ + std::to_string(++keptCount_);
  // A name the rollback could not open again would look like a file never moved.
  if (!FitsPath(kept)) return KeepResult::NotKept;
  // Noted before the move. If the run is killed between the two, or the move fails, RollBack finds
  // no kept copy and leaves the file where it is. The identity lets it tell later whether the copy
  // is still the same file.
  Note('K', {path, kept, IdentityText(found)});
  if (!RenameByHandle(file.get(), kept)) {
    const DWORD error = GetLastError();
    // A file in use or closed to this account gets no log line here; the caller learns of it from
    // the result alone.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      InstallLogFormat("%s cannot be kept for a rollback (error %lu)", path, error);
    }
    return KeepResult::NotKept;
  }
  return KeepResult::Kept;
}

void InstallJournal::MadeFile(const char* path) {
  // Noted after the file is there, so nothing is lost by writing these lines a
  // few at a time: a run killed before they reach the disk leaves at most those
  // few new files behind. One write a file made a first install a third slower.
  if (active() && path != nullptr) Note('F', {path}, true);
}

void InstallJournal::MadeFolder(const std::string& folder) {
  if (active()) Note('D', {WithBackslash(folder)});
}

// Has to be called before the scheme is written. Records the name, whether its key existed, and a
// pair of strings for each of three values: the key's default, "URL Protocol" and the open
// command. That makes 2 + 3 * 2 = 8 fields, the count RollBack asks for.
void InstallJournal::SchemeBefore(const std::string& scheme) {
  if (!active()) return;
  UniqueKey key;
  const bool existed =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kClassesKey + scheme).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  std::vector<std::string> fields = {scheme, existed ? "1" : "0"};
  for (auto value : {TextValue(key.get(), nullptr, nullptr), TextValue(key.get(), nullptr, "URL Protocol"),
                     TextValue(key.get(), "shell\\open\\command", nullptr)}) {
    fields.insert(fields.end(), value.begin(), value.end());
  }
  Note('S', fields);
}

// Has to be called before the entry is written. `fileExisted` comes from the caller and decides
// whether a rollback may delete the file once it is empty.
void InstallJournal::SettingBefore(const char* file, const char* name, bool fileExisted) {
  if (!active()) return;
  char value[kScratchSize] = "";
  // kAbsent is the default handed back when the file, section or entry is missing, which tells a
  // missing entry from one that is there but empty.
  GetPrivateProfileStringA("Setup", name, kAbsent, value, sizeof value, file);
  const bool had = strcmp(value, kAbsent) != 0;
  Note('I', {file, name, had ? "1" : "0", had ? value : "", fileExisted ? "1" : "0"});
}

void InstallJournal::Registered(const char* path) {
  if (active()) Note('R', {path});
}

void InstallJournal::StagedForRestart(const char* staged, const char* target) {
  if (active()) Note('P', {staged, target});
}

// Records the key's values, not its subkeys, as name, type and raw data after the first two
// fields: two values give 2 + 2 * 3 = 8 fields. Has to run before the entry is changed.
void InstallJournal::EntryBefore(const std::string& subkey) {
  if (!active()) return;
  UniqueKey key;
  const bool existed =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  std::vector<std::string> fields = {subkey, existed ? "1" : "0"};
  for (DWORD index = 0; existed; ++index) {
    // Registry value names have at most 16383 characters, so this holds the longest with its
    // terminating zero.
    char name[16384];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    DWORD dataSize = 0;
    // This first call only asks for the size of the data; the second one fetches it.
    if (RegEnumValueA(key.get(), index, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
    std::string data(dataSize, '\0');
    // The first call replaced the buffer size with the length of the name, so it has to be set
    // again or the second call would find the buffer too small.
    nameSize = sizeof name;
    if (RegEnumValueA(key.get(), index, name, &nameSize, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.empty() ? nullptr : &data[0]), &dataSize) != ERROR_SUCCESS) {
      break;
    }
    data.resize(dataSize);
    fields.push_back(name);
    fields.push_back(std::to_string(type));
    fields.push_back(data);
  }
  Note('E', fields);
}

// Ends a run that succeeded: the kept files, their folder and the journal go, and with steps_
// cleared nothing is left to undo.
void InstallJournal::Commit() {
  if (!active()) return;
  int deleted = 0;
  for (const Step& step : steps_) {
    if (step.kind != 'K' || !Field(step, 3)) continue;
    // The kept folder is this run's own, which nobody else may write: its names
    // lead to what the run moved there. A link among them goes as itself.
    if (DeleteFileA(step.fields[1].c_str())) {
      ++deleted;
      continue;
    }
    // DeleteFileA refuses a read-only file, among others. The second try works on an open handle
    // that may change attributes, and deletes only if the identity still matches the one noted.
    UniqueFile kept = OpenItself(step.fields[1], DELETE | FILE_WRITE_ATTRIBUTES);
    if (!kept) continue;
    if (IdentityText(kept.get()) == step.fields[2] && DeleteByHandle(kept.get())) {
      ++deleted;
    } else {
      InstallLogFormat("The earlier %s stays in %s: it cannot be deleted (error %lu)", step.fields[0].c_str(),
                       step.fields[1].c_str(), GetLastError());
    }
  }
  if (deleted > 0) InstallLogFormat("Deleted the %d earlier files kept for a rollback", deleted);
  // Removes only an empty folder, so it stays as long as one of the kept files could not be
  // deleted.
  if (!keptFolder_.empty()) RemoveDirectoryA(keptFolder_.c_str());
  // The journal is open without delete sharing, so it is deleted through its own handle rather
  // than by name.
  DeleteByHandle(file_.get());
  file_.reset();
  steps_.clear();
}

// Undoes the steps in reverse. A step that fails is logged and counted, and the walk goes on, so
// one stuck file does not hold back the rest.
void InstallJournal::RollBack() {
  if (!active()) return;
  // The record may be one of the files to remove or put back.
  CloseInstallRecord();
  int failed = 0;
  std::set<std::string, NoCaseLess> registered;
  std::vector<std::string> putBack;
  // A new file in a kept one's place makes way for it; the log names the one step.
  std::set<std::string, NoCaseLess> replaced;
  for (const Step& step : steps_) {
    if (step.kind == 'K' && Field(step, 1)) replaced.insert(step.fields[0]);
  }
  // Backwards, because later steps build on earlier ones: a new file has to go before the earlier
  // one returns to its place, and a folder can go only after its contents.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    const std::vector<std::string>& f = step->fields;
    switch (step->kind) {
      case 'R':
        if (!Field(*step, 1)) break;
        // Remembered even if unregistering fails, so that an earlier library put back at this path
        // is registered again in either case.
        registered.insert(f[0]);
        if (UnregisterLibrary(f[0].c_str())) {
          InstallLogFormat("Unregistered %s, which this run registered", f[0].c_str());
        } else {
          ++failed;
        }
        break;
      case 'P': {
        if (!Field(*step, 2)) break;
        // The rename is withdrawn before its source file is deleted, so the restart is not left
        // with an entry for a file that is gone.
        WithdrawPendingRename(f[0], f[1]);
        UniqueFile staged = OpenItself(f[0], DELETE | FILE_WRITE_ATTRIBUTES);
        if (staged && !IsPlainFolder(staged.get())) DeleteByHandle(staged.get());
        InstallLogFormat("Withdrew the replacement of %s at the next restart", f[1].c_str());
        break;
      }
      case 'F': {
        if (!Field(*step, 1)) break;
        UniqueFile file = OpenItself(f[0], DELETE | FILE_WRITE_ATTRIBUTES);
        if (!file) {
          // A file that is already gone is what this step wants, so it counts as no failure.
          if (!NotThere(GetLastError())) {
            InstallLogFormat("Could not remove %s, which this run made (error %lu)", f[0].c_str(), GetLastError());
            ++failed;
          }
          break;
        }
        // A folder there now is not what the run made: it stays. A link is deleted
        // as itself.
        if (IsPlainFolder(file.get())) break;
        if (DeleteByHandle(file.get())) {
          if (replaced.count(f[0]) == 0) InstallLogFormat("Removed %s, which this run made", f[0].c_str());
        } else {
          InstallLogFormat("Could not remove %s, which this run made (error %lu)", f[0].c_str(), GetLastError());
          ++failed;
        }
        break;
      }
      case 'K': {
        if (!Field(*step, 3)) break;
        UniqueFile kept = OpenItself(f[1], DELETE);
        // Killed before the move: the file never left its place.
        if (!kept && NotThere(GetLastError())) break;
        if (!kept) {
          InstallLogFormat("Not put back: %s cannot be opened (error %lu); the earlier file stays in %s", f[0].c_str(),
                           GetLastError(), f[1].c_str());
          ++failed;
          break;
        }
        // The name alone is no proof: a different file under it must not be put in the earlier
        // one's place.
        if (IdentityText(kept.get()) != f[2]) {
          InstallLogFormat("Not put back: %s is no longer the file kept of %s", f[1].c_str(), f[0].c_str());
          ++failed;
          break;
        }
        // A run killed before it noted its new file left that file in the way.
        UniqueFile standing = OpenItself(f[0], DELETE | FILE_WRITE_ATTRIBUTES);
        if (standing && (IsPlainFolder(standing.get()) || !DeleteByHandle(standing.get()))) {
          InstallLogFormat("Not put back: %s cannot be cleared (error %lu); the earlier file stays in %s",
                           f[0].c_str(), GetLastError(), f[1].c_str());
          ++failed;
          break;
        }
        // A file marked for deletion holds its name until its last handle closes, so without this
        // the rename could meet the old name.
        standing.reset();
        if (RenameByHandle(kept.get(), f[0])) {
          InstallLogFormat("Put back %s as it was before this run", f[0].c_str());
          putBack.push_back(f[0]);
        } else {
          InstallLogFormat("Not put back: %s (error %lu); the earlier file stays in %s", f[0].c_str(),
                           GetLastError(), f[1].c_str());
          ++failed;
        }
        break;
      }
      case 'D':
      case 'C': {
        if (!Field(*step, 1) || !IsFolder(f[0].c_str())) break;
        // Removes only an empty folder, so files the run did not make keep it in place.
        if (RemoveDirectoryA(f[0].c_str())) {
          if (step->kind == 'D') InstallLogFormat("Removed the folder %s, which this run made", f[0].c_str());
        } else if (step->kind == 'C') {
          InstallLogFormat("The folder %s stays, with the earlier files that could not be put back", f[0].c_str());
        } else {
          InstallLogFormat("The folder %s stays: it holds what this run did not make (error %lu)", f[0].c_str(),
                           GetLastError());
          ++failed;
        }
        break;
      }
      case 'S': {
        if (!Field(*step, 8)) break;
        const std::string key = kClassesKey + f[0];
        LONG error = ERROR_SUCCESS;
        // The scheme was not there before, so the whole key goes; one already missing counts as
        // done. Otherwise the key is opened, or made again if it is gone, and the three values are
        // written back from their pairs.
        if (f[1] != "1") {
          error = RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
          if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
        } else {
          UniqueKey scheme;
          UniqueKey command;
          error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, scheme.put(),
                                  nullptr);
          if (error == ERROR_SUCCESS) error = PutTextValue(scheme.get(), nullptr, f[2], f[3]);
          if (error == ERROR_SUCCESS) error = PutTextValue(scheme.get(), "URL Protocol", f[4], f[5]);
          if (error == ERROR_SUCCESS) {
            error = RegCreateKeyExA(scheme.get(), "shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr,
                                    command.put(), nullptr);
          }
          if (error == ERROR_SUCCESS) error = PutTextValue(command.get(), nullptr, f[6], f[7]);
        }
        if (error != ERROR_SUCCESS) {
          InstallLogFormat("Could not put the link scheme %s back (error %ld)", f[0].c_str(), error);
          ++failed;
        } else if (f[1] != "1") {
          InstallLogFormat("Removed the link scheme %s, which this run registered", f[0].c_str());
        } else {
          InstallLogFormat("Put the link scheme %s back as it was", f[0].c_str());
        }
        break;
      }
      case 'I': {
        if (!Field(*step, 5)) break;
        // The file this run made its own; anything else there now is not written.
        if (const char* refusal = Untrusted(f[0], false, SettingsFileAnswers)) {
          InstallLogFormat("[Setup] %s not taken out of %s: %s", f[1].c_str(), f[0].c_str(), refusal);
          ++failed;
          break;
        }
        const bool had = f[2] == "1";
        // A null value makes this call delete the entry, which is the undo for one that did not
        // exist before.
        if (!WritePrivateProfileStringA("Setup", f[1].c_str(), had ? f[3].c_str() : nullptr, f[0].c_str())) {
          InstallLogFormat("Could not put [Setup] %s back in %s (error %lu)", f[1].c_str(), f[0].c_str(),
                           GetLastError());
          ++failed;
          break;
        }
        InstallLogFormat(had ? "Put [Setup] %s back in %s as it was" : "Took [Setup] %s out of %s, which this run wrote",
                         f[1].c_str(), f[0].c_str());
        // The file goes only if it was not there before the entry was written and nothing is left
        // in it; entries added by others keep it.
        if (f[4] != "1" && HoldsNothing(f[0])) {
          UniqueFile file = OpenItself(f[0], DELETE | FILE_WRITE_ATTRIBUTES);
          if (file && !IsPlainFolder(file.get()) && DeleteByHandle(file.get())) {
            InstallLogFormat("Removed %s, which this run made", f[0].c_str());
          }
        }
        break;
      }
      case 'E': {
        if (!Field(*step, 2)) break;
        LONG error = ERROR_SUCCESS;
        // The same choice as for a link scheme: a key that was not there goes as a whole, an
        // earlier one gets its values back.
        if (f[1] != "1") {
          error = RegDeleteTreeA(HKEY_LOCAL_MACHINE, f[0].c_str());
          if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
        } else {
          UniqueKey key;
          error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, f[0].c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  key.put(), nullptr);
          // Every value the run may have added goes, then the earlier ones come back.
          for (DWORD index = 0; error == ERROR_SUCCESS;) {
            char name[16384];
            DWORD size = sizeof name;
            if (RegEnumValueA(key.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
              break;
            }
            // Deleting a value moves the next one to the same index, so the index advances only
            // past a value that cannot be deleted. With A, B and C where B refuses: A goes at 0, B
            // fails at 0, C goes at 1, and the next look at 1 ends the loop.
            if (RegDeleteValueA(key.get(), name) != ERROR_SUCCESS) ++index;
          }
          // Reads the triples EntryBefore wrote. With 8 fields it runs at 2 and 5 and stops at 8;
          // an incomplete triple at the end is skipped.
          for (size_t at = 2; error == ERROR_SUCCESS && at + 2 < f.size(); at += 3) {
            const DWORD type = static_cast<DWORD>(strtoul(f[at + 1].c_str(), nullptr, 10));
            error = RegSetValueExA(key.get(), f[at].c_str(), 0, type, reinterpret_cast<const BYTE*>(f[at + 2].data()),
                                   static_cast<DWORD>(f[at + 2].size()));
          }
        }
        if (error != ERROR_SUCCESS) {
          InstallLogFormat("Could not put the Uninstall entry %s back (error %ld)", f[0].c_str(), error);
          ++failed;
        } else if (f[1] != "1") {
          InstallLog("Removed the Uninstall entry, which this run made");
        } else {
          InstallLog("Put the Uninstall entry's values back as they were");
        }
        break;
      }
      default:
        break;
    }
  }
  // The earlier version's libraries were unregistered with the new ones of the
  // same path: they answer again.
  for (const std::string& path : putBack) {
    // Only a library that this run registered and whose earlier file is back needs this. It waits
    // until the walk is over, when the other files have been dealt with too.
    if (registered.count(path) == 0) continue;
    if (RegisterLibraryAgain(path.c_str())) {
      InstallLogFormat("Registered %s again, as the earlier install had it", path.c_str());
    } else {
      InstallLogFormat("Could not register %s again", path.c_str());
      ++failed;
    }
  }
  if (failed == 0) {
    InstallLog("Rolled back: the machine is as this run found it");
  } else {
    InstallLogFormat("Rolled back, but %d steps could not be undone (see above)", failed);
  }
  // The journal goes even when some steps failed, so no later run repeats them; the log tells
  // which ones they were.
  DeleteByHandle(file_.get());
  file_.reset();
  steps_.clear();
}

// Undoes what a stopped run of the same product left behind. Without a journal it returns
// silently; one that is refused is logged and left in place unread.
void RollBackLeftJournal(const std::string& productKey) {
  std::string folder;
  std::string why;
  if (!OpenSetupFolder(folder, why)) return;
  const std::string path = folder + JournalNameFor(productKey);
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // The installer's own folder lets only administrators add to it; the journal is
  // judged all the same before a word of it is acted on.
  const SettingsFileFacts facts = SetupFileAnswers(path.c_str());
  const char* refusal = SettingsFileRefusal(facts, true);
  if (refusal == nullptr && facts.folder) refusal = "it is a folder";
  UniqueFile file;
  if (refusal == nullptr) {
    // Sharing only reading keeps others from writing to or deleting the journal while it is read
    // and acted on. A link is opened as itself and not followed.
    file.reset(CreateFileA(path.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION found;
    if (!file || !GetFileInformationByHandle(file.get(), &found)) {
      refusal = "it cannot be opened";
    } else if (facts.identity.known &&
               !SameIdentity(facts.identity, {found.dwVolumeSerialNumber, found.nFileIndexHigh, found.nFileIndexLow,
                                              true})) {
      refusal = "it changed while it was looked at";
    }
  }
  if (refusal != nullptr) {
    InstallLogFormat("The journal %s of a run that stopped before its end is not rolled back: %s", path.c_str(),
                     refusal);
    return;
  }
  LARGE_INTEGER size = {};
  std::string text;
  // The limit is 64 * 1,048,576 = 67,108,864 bytes, so the size fits the DWORD that ReadFile
  // takes.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart < (64 << 20)) {
    text.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!text.empty() && (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr))) got = 0;
    text.resize(got);
  }
  std::vector<InstallJournal::Step> steps;
  // Only whole lines: the run may have been killed in the middle of its last one.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    InstallJournal::Step step;
    // A whole line that does not parse is skipped, and the steps after it still count.
    if (ParseJournalLine(text.substr(start, end - start), step)) steps.push_back(step);
    start = end + 1;
  }
  InstallLogFormat("A run of this product stopped before its end and left the journal %s: rolling it back",
                   path.c_str());
  // The kept copies are put back only from the private folder the run made, and
  // only when that folder passes the installer's rule; otherwise the new files in
  // their places stay too, rather than leave nothing there.
  std::string keptFolder;
  const char* keptRefusal = nullptr;
  for (const InstallJournal::Step& step : steps) {
    if (step.kind == 'C' && Field(step, 1)) {
      keptFolder = step.fields[0];
      keptRefusal = Untrusted(keptFolder, true);
    }
  }
  if (keptRefusal != nullptr) {
    InstallLogFormat("The kept files in %s are not put back: %s", keptFolder.c_str(), keptRefusal);
  }
  std::set<std::string, NoCaseLess> stranded;
  std::vector<InstallJournal::Step> usable;
  for (InstallJournal::Step& step : steps) {
    const bool keptHere = Field(step, 3) && !keptFolder.empty() && LiesIn(step.fields[1], keptFolder, true);
    if (step.kind == 'K' && (keptRefusal != nullptr || !keptHere)) {
      // KeepFile notes 'K' before the new file of the same path is noted as 'F', so this single
      // forward pass has the path in `stranded` by the time its 'F' comes up.
      if (Field(step, 1)) stranded.insert(step.fields[0]);
      continue;
    }
    // A kept folder that was refused is left alone, with whatever lies in it.
    if (step.kind == 'C' && keptRefusal != nullptr) continue;
    if (step.kind == 'F' && Field(step, 1) && stranded.count(step.fields[0]) > 0) continue;
    usable.push_back(std::move(step));
  }
  steps = std::move(usable);
  InstallJournal journal;
  // The open handle moves along with the steps, so the journal that was checked is the very file
  // RollBack deletes at its end.
  journal.Adopt(std::move(steps), std::move(file), path);
  journal.RollBack();
}
