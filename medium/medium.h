#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Checks an installation medium the way setup.exe will read it, and works out the
// bytestocopy its script needs. Built from the installer's own sources, so that the
// check and the installer read the script by the same rules.

// One thing the check found, as one line for the person who builds the medium.
struct MediumFinding {
  bool error;        // false for a warning, which does not fail the check
  std::string text;  // "[section] key: what is wrong; what the user then meets"
};

// A file the installer copies that is a Windows program (a PE file), or is named
// like one (.exe, .dll), and the machine its header names.
struct ProgramFile {
  std::string path;     // on the medium, relative to its folder; full when it lies outside
  std::string machine;  // "i386", "x64", "ARM64", "0x1234", or "no PE file"
};

struct MediumReport {
  bool readable = false;  // false: the folder or its setup.inf cannot be read
  std::vector<MediumFinding> findings;
  int64_t total = 0;        // bytes the installer copies: one copy of each listed file
  int64_t scriptTotal = 0;  // the script's bytestocopy, read as the installer reads it
  std::string scriptPath;   // the medium's setup.inf
  std::vector<ProgramFile> programs;  // in the order the installer copies them, each once
};

// Reads `folder`\setup.inf through the installer's plan (setup_plan: the plan's
// reading of the script, its file-line parser and its value checks, resolved
// against this machine's folders with one stand-in plug-in folder) and the files
// it lists. It keeps nothing between calls and changes nothing of the process,
// the current folder included.
MediumReport CheckMedium(const std::string& folder);

int ErrorCount(const MediumReport& report);

// The machine of a PE file's header in the words of ProgramFile::machine; empty
// when `path` cannot be read or is no PE file.
std::string ProgramMachine(const std::string& path);

// The script text with [program] bytestocopy set to `total`; every other byte
// stays. A missing key is added under [program], a missing section at the end.
std::string SetBytesToCopy(const std::string& script, int64_t total);

// SetBytesToCopy on a file. False when it cannot be read or written.
bool WriteBytesToCopy(const std::string& scriptPath, int64_t total);
