#pragma once

#include <string>

// Removes a folder tree through the shell (no questions, no window). Missing
// folders are fine.
void RemoveTree(const std::string& folder);
