#pragma once

// A fixture machine for the browser tests: folder trees, registry entries that are
// undone afterwards, the install log read back, and folder links.

#include <windows.h>

#include <string>
#include <vector>

#include "support.h"

// Makes every listed path below `root`: names ending in a backslash are folders,
// the others small files (with their parent folders).
void MakeTree(const std::string& root, const std::vector<std::string>& paths);

// Writes at `path` (with its parent folders) the smallest file that reads as a
// program for `machine` (IMAGE_FILE_MACHINE_I386, ...): a DOS header, the PE
// signature and a file header, then `tail`, so that two of them can be told apart.
void WriteProgram(const std::string& path, WORD machine, const std::string& tail = "");

// Routes the install log and the setup script to files of the test's own (the
// log is removed when it goes); Lines() gives the log's lines without their time
// stamps.
class LogCapture {
 public:
  // `scriptTail` is appended to a script that only names the log.
  LogCapture(const ScratchFolder& scratch, const std::string& scriptTail = "");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;

 private:
  std::string logPath_;
};

// String values set for one test and undone when it ends: keys it had to make are
// deleted (deepest first, and only while empty of anything else), values it
// replaced get their old text back, values it added are deleted.
class RegistryFixture {
 public:
  RegistryFixture() = default;
  ~RegistryFixture();
  RegistryFixture(const RegistryFixture&) = delete;
  RegistryFixture& operator=(const RegistryFixture&) = delete;

  // `name` nullptr is the key's default value; `view` e.g. KEY_WOW64_32KEY.
  void SetString(HKEY root, const std::string& path, const char* name, const std::string& value,
                 REGSAM view = 0);

 private:
  struct Undo {
    HKEY root;
    std::string path;
    REGSAM view;
    bool deleteKey;
    bool hasName;
    std::string name;
    bool hadValue;
    std::string oldValue;
  };
  std::vector<Undo> undo_;
};

// Makes `folder`\`name` a link to `target` (a relative path). Wine 8 makes no
// reparse points of its own, so where CreateSymbolicLinkA does nothing the link is
// made as a Unix symbolic link, which Wine reports as a reparse point. False when
// neither worked.
bool MakeFolderLink(const std::string& folder, const std::string& name, const std::string& target,
                    bool isFolder = true);
// Removes such a link without touching what it points to.
void RemoveFolderLink(const std::string& folder, const std::string& name);
