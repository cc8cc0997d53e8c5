#pragma once

#include <string>

// Writes what the screen shows now as a 24-bit BMP file; false when the screen
// could not be read or the file not written.
bool SaveScreenshot(const std::string& path);
