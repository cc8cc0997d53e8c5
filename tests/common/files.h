#pragma once

// Small file helpers of the test programs, on Windows paths.

#include <cstddef>
#include <cstdint>
#include <string>

#include "remove_tree.h"

// Writes the whole file; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
// Makes the folder and every folder above it that is missing; the path is absolute.
void MakeFolders(const std::string& path);
// The headers of a PE file for `machine` (IMAGE_FILE_MACHINE_I386, ...), padded with
// zeros to `size` bytes: enough for a look at its machine, not for the loader.
std::string PeHeaders(uint16_t machine, size_t size = 512);
