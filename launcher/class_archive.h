#pragma once

// The application class a page names must be one the installed client archive
// holds: the VM's own classes, and any other archive's, are never started for a page.
// Only the archive's central directory is read, with every length and offset checked
// against the file, before the VM exists.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

enum class ArchiveAnswer { HasEntry, NoEntry, Malformed, Unreadable };

// The entry name of a class: "com/example/App" or "com.example.App" gives
// "com/example/App.class".
std::string ClassEntryName(const std::string& className);

// Looks for entryName (exact, case included) in the zip archive held in bytes.
ArchiveAnswer FindArchiveEntry(const std::vector<uint8_t>& bytes, const std::string& entryName);

// The same for the archive file at path; one that cannot be opened is Unreadable.
ArchiveAnswer FindArchiveEntryInFile(const std::string& path, const std::string& entryName);
// The same for the archive open in `file` (for reading), from wherever it stands.
ArchiveAnswer FindArchiveEntryInHandle(HANDLE file, const std::string& entryName);
