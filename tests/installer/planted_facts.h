#pragma once

// Owners, access lists and links that Wine cannot show (it reports the user as the
// owner of every file and derives the lists from Unix modes), planted per path
// behind trust::g_readObjectFacts for one test. Paths not planted get the system's
// answers. The guard of support.h puts the system's reader back when the test ends.

#include <windows.h>

#include <string>
#include <vector>

namespace planted {

extern const char kAdministrators[];  // S-1-5-32-544
extern const char kOtherUser[];       // an account that is not ours

struct Facts {
  std::string path;  // as the file system finally names it, no trailing backslash
  const char* owner = kAdministrators;
  // What the Users group may do; 0 grants it nothing.
  DWORD othersMayDo = 0;
  bool plain = true;
};

// Answers for these paths from now on, replacing what was planted before.
void Plant(const std::vector<Facts>& facts);

// The path a handle is open on, without "\\?\".
std::string PathOfHandle(HANDLE handle);

}  // namespace planted
