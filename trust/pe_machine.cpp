/*
 * Finds a PE image's machine field by following the DOS header to the NT signature and the file
 * header behind it; ImageMachineOf opens a path for ReadImageMachine, whose reads go through
 * ReadAt.
 */
#include "pe_machine.h"

#include <cstring>

namespace {

bool ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD size) {
  OVERLAPPED at{};
  at.Offset = offset;
  DWORD read = 0;
  // A short read, as at the end of the file, counts as failure.
  return ReadFile(file, buffer, size, &read, &at) && read == size;
}

}  // namespace

bool ReadImageMachine(HANDLE file, WORD* machine) {
  IMAGE_DOS_HEADER dos;
  if (!ReadAt(file, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
  // The field is signed; a negative value would become a huge offset in the cast below.
  if (dos.e_lfanew <= 0) return false;
  unsigned char header[sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER)];
  if (!ReadAt(file, static_cast<DWORD>(dos.e_lfanew), header, sizeof header)) return false;
  DWORD signature;
  memcpy(&signature, header, sizeof signature);
  if (signature != IMAGE_NT_SIGNATURE) return false;
  IMAGE_FILE_HEADER fileHeader;
  memcpy(&fileHeader, header + sizeof signature, sizeof fileHeader);
  *machine = fileHeader.Machine;
  return true;
}

WORD ImageMachineOf(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  WORD machine = 0;
  if (!ReadImageMachine(file, &machine)) machine = 0;
  CloseHandle(file);
  return machine;
}
