#pragma once

#include <set>
#include <string>

#include "permissions.h"

// Folders the installer never deletes: drive roots and the special folders of every
// user profile on the machine. Both sets are built at the first question and kept.

// ASCII letters compared without case, everything else byte by byte.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using AccountNameSet = std::set<std::string>;
using FolderSet = std::set<std::string, NoCaseLess>;

// True when `path`, with a backslash appended unless it ends with one, is one of the
// protected folders. Compared as written: "." and ".." are not resolved.
bool IsProtectedFolder(const char* path);
// True when `path` is a protected folder or holds one at any depth below it, so that
// deleting it would delete a protected folder. Compared as written, like above.
bool HoldsProtectedFolder(const char* path);
void BuildProtectedFolders();
// The account names of the profiles in the registry's profile list.
void CollectAccountNames();
const AccountNameSet& AccountNames();
// Forgets both sets, so that the next question builds them afresh; for tests that
// change the machine's special folders.
void ForgetProtectedFolders();

// Building blocks, also for tests that supply account names of their own.

// Reads SID text ("S-1-5-21-...") into a spec: revision, authority and up to eight
// sub-authorities; fields past the eighth are ignored. False for fewer than three numbers.
bool ParseSidText(const char* text, SidSpec* sid);

// The protected folders for the current user and the given account names.
FolderSet MakeProtectedFolders(const AccountNameSet& names);

// Adds `folder` (ending in a backslash) and, when it lies in the current user's
// profile, the same folder in the profile of each of `names`: the first occurrence of
// `userSegment` ("\name\") is replaced by the other account's segment.
void AddSpecialFolder(FolderSet& folders, const std::string& folder, const std::string& profileFolder,
                      const std::string& userSegment, const AccountNameSet& names);
