#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"

// The uninstall program lies in the folder it removes and cannot delete its own
// file while it runs. So it runs the removal from a copy of itself, in a new folder
// with a random name under the machine's temporary folder that only Administrators,
// SYSTEM and the running account may write (a folder that users could write would
// let them swap the copy for a program of their own, which would then run with the
// uninstall's rights). The program that was started waits for the copy and returns
// its exit code, then removes the copy's folder. Its own file, moved into that
// folder while it waited, stays there with the folder: asking for removal at the
// next restart would tell every script that reads pending restarts that the
// uninstall needs one. The system's clean-up of its temporary folder, or the next
// uninstall (RemoveEarlierCopyFolders), removes what is left.

// The copy that removes, in its folder.
extern const char kRemovalCopyName[];
// The uninstall program that was started, moved out of the install folder by the
// copy while it waits, so that the removal can take that folder.
extern const char kParkedProgramName[];
// What every copy folder's name begins with; 16 hexadecimal digits follow.
extern const char kCopyFolderPrefix[];

// The Windows folder's Temp (never a user's %TEMP%), without a trailing
// backslash; empty when Windows cannot name its folder.
std::string MachineTempFolder();

// kCopyFolderPrefix and 16 hexadecimal digits from the system's cryptographic
// random source; empty when the source gives nothing.
std::string RandomCopyFolderName();

// The security the copy's folder is made with: a protected DACL (nothing
// inherited from the temporary folder) that gives full control to Administrators,
// SYSTEM and the running account, passed on to what the folder holds, and nothing
// to anyone else.
class RemovalCopySecurity {
 public:
  RemovalCopySecurity();
  RemovalCopySecurity(const RemovalCopySecurity&) = delete;
  RemovalCopySecurity& operator=(const RemovalCopySecurity&) = delete;

  bool valid() const { return valid_; }
  PSECURITY_DESCRIPTOR descriptor() { return &descriptor_; }

 private:
  UniqueSid admins_;
  UniqueSid system_;
  std::vector<BYTE> account_;  // the running account's SID
  std::vector<BYTE> dacl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  bool valid_ = false;
};

// Makes the folder `path` with that security. False when it exists already (it
// is never taken over) or cannot be made.
bool MakePrivateFolder(const std::string& path);

struct RemovalCopy {
  std::string folder;   // with a trailing backslash
  std::string program;  // folder + kRemovalCopyName
};

// A new private folder under the machine's temporary folder, with `program`
// copied into it. False, with `why`, when either cannot be made.
bool MakeRemovalCopy(const char* program, RemovalCopy& copy, std::string& why);

// Starts the copy with `arguments`, with the Windows folder as its current folder,
// and waits until it has ended: its exit code, or -1 with `why` when it could not
// be started.
int RunRemovalCopy(const RemovalCopy& copy, const std::string& arguments, std::string& why);

// After the copy has ended: deletes the copy and, when nothing else is in it, the
// folder. What cannot go now (the parked program, which still runs) stays in the
// folder, said in the log; nothing is left for a restart. False when the folder
// stays.
bool CleanUpRemovalCopy(const RemovalCopy& copy);

// The copy folders earlier uninstalls left under the machine's temporary folder,
// other than `except` (with a trailing backslash): each that holds a parked
// program is removed when it is a plain folder owned by Administrators, SYSTEM or
// the running account and what it holds is the copy's own files, plain, owned
// alike and no longer running. One log line per folder removed; anything else
// stays untouched.
void RemoveEarlierCopyFolders(const std::string& except);

// In the copy: true when `folder` (with a trailing backslash) is a copy folder of
// this kind, kCopyFolderPrefix under the machine's temporary folder.
bool IsRemovalCopyFolder(const std::string& folder);

// Moves `program` (the waiting uninstall program) into `copyFolder` as
// kParkedProgramName; Windows lets a running program's file be moved on its
// volume, not deleted. False when it is not there or cannot be moved.
bool ParkWaitingProgram(const std::string& program, const std::string& copyFolder);
// Puts it back, when the removal did not take the install folder.
bool UnparkWaitingProgram(const std::string& program, const std::string& copyFolder);

// Asks Windows to delete `path` (a file, or an empty folder) at the next restart.
bool RemoveAtRestart(const std::string& path);
