/*
 * Writes, reads and checks files for tests in binary mode, so line ends pass unchanged, and builds
 * a minimal PE header in memory.
 */
#include "files.h"

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeFolders(const std::string& path) { SHCreateDirectoryExA(nullptr, path.c_str(), nullptr); }

std::string PeHeaders(uint16_t machine, size_t size) {
  // 0x46 is the end of the two-byte machine field at 0x44, so smaller sizes are raised to it.
  std::string file(size < 0x46 ? 0x46 : size, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  file[0x3C] = 0x40;  // e_lfanew
  // The explicit length keeps the two zeros after "PE".
  file.replace(0x40, 4, std::string("PE\0\0", 4));
  file[0x44] = static_cast<char>(machine & 0xFF);
  file[0x45] = static_cast<char>(machine >> 8);
  return file;
}
