#pragma once

// Small file helpers of the test programs, on Windows paths.

#include <string>

#include "remove_tree.h"

// Writes the whole file; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
// Makes the folder and every folder above it that is missing; the path is absolute.
void MakeFolders(const std::string& path);
