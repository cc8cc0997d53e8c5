#pragma once

// What the launcher's tests share: build outputs as Windows paths, the file
// helpers of tests/common, and a fixture that runs the real lnvelox.exe from a folder of the
// test's own with an npvelox.ini of the test's own.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "files.h"

// Build outputs are named by their Unix paths; Wine shows the Unix root as Z:.
std::string WindowsPath(std::string unixPath);

// The launcher tests' older name of PathExists (files.h).
inline bool Exists(const std::string& path) { return PathExists(path); }

// lnvelox.exe copied into "<current folder>\<kind> <test name>" (the space makes
// the plug-in quote the launcher's path), removed with all in it afterwards. The
// machine's npvelox.ini is put aside for the test, which writes its own through
// Setting, and put back when the test ends; a launcher a check left running is
// ended.
class LauncherProcessTest : public ::testing::Test {
 protected:
  explicit LauncherProcessTest(const char* kind) : kind_(kind) {}
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& relative) const { return folder_ + "\\" + relative; }
  // Writes [Setup] key=value into the test's npvelox.ini.
  void Setting(const char* key, const std::string& value);

  // Starts the launcher with these words, in currentFolder (nullptr: this one's).
  void Start(const std::string& arguments, const char* currentFolder = nullptr);
  // Ends the launcher if a check left it running; the next run can start.
  void EndRun();
  // Waits for the launcher to end; 0xDEAD, and a failure, when it does not.
  DWORD ExitCode();

  std::string folder_;
  PROCESS_INFORMATION process_{};

 private:
  const char* kind_;
  std::string settingsPath_;
  bool hadSettings_ = false;
  std::string savedSettings_;
};
