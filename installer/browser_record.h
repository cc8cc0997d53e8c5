#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The browsers found at start-up: what discovery finds and the plug-in folders are
// worked out for.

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
