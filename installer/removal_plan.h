#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The removal plan: the installation record of an install folder read into one
// value, after the checks that decide whether it may be trusted at all. A record
// that anyone but administrators could have written, or that names anything
// outside what this install made, gives a plan that removes nothing.

// A file the install copied, with its size and last-write time right after the copy.
struct InstalledFile {
  std::string path;
  bool stateKnown = false;
  uint64_t size = 0;
  FILETIME lastWrite = {};
};

struct RemovalPlan {
  // Why nothing may be removed; empty when the record was trusted.
  std::string refusal;
  // The install folder as the record spells it, ending in a backslash.
  std::string installFolder;
  std::string recordPath;
  std::string title;
  // [Program] productid: the product's identity when its script named one; empty
  // for the built-in one.
  std::string productId;
  std::vector<InstalledFile> files;
  // Libraries to unregister: each one of `files`.
  std::vector<std::string> libraries;
  // Libraries registered in the system folder, which the install did not put
  // there to remove: they stay registered.
  std::vector<std::string> systemLibraries;
  // Folders the install made, ending in a backslash.
  std::vector<std::string> createdFolders;
  // The browsers' plug-in folders it put files into, ending in a backslash.
  std::vector<std::string> pluginFolders;
  std::string settingsFile;
  // The [Setup] entries it wrote there: name and the path it wrote.
  std::vector<std::pair<std::string, std::string>> settingsEntries;
  std::vector<std::string> linkSchemes;
};

// Reads the record in `installFolder`. The folder and the record must belong to
// administrators, SYSTEM or the running account and be writable by no one else
// (asked through SettingsFileAnswers), be no link, and the record have one name;
// every path it names must be a full local path without "." or ".." that lies in
// the install folder or a folder it made, directly in a plug-in folder it filled,
// or directly in the all-users application-data folder, and never in the Windows
// folder.
RemovalPlan ReadRemovalPlan(const char* installFolder);

// The parts of those checks that need nothing but the text, for the plan and the
// tests: why `path` is no full local path of plain components, or nullptr.
const char* PathSpellingRefusal(const std::string& path);
// True when `path` lies below `folder` (which ends in a backslash), compared
// without case; `directly` asks for nothing between them.
bool LiesIn(const std::string& path, const std::string& folder, bool directly = false);
