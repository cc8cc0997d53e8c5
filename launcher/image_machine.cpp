#include "image_machine.h"

#include <cstdio>
#include <cstring>

#ifndef IMAGE_FILE_MACHINE_ARM64
#define IMAGE_FILE_MACHINE_ARM64 0xAA64
#endif

namespace {

bool ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD size) {
  OVERLAPPED at{};
  at.Offset = offset;
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, &at) && read == size;
}

}  // namespace

WORD LauncherMachine() {
#ifdef _WIN64
  return IMAGE_FILE_MACHINE_AMD64;
#else
  return IMAGE_FILE_MACHINE_I386;
#endif
}

bool ReadImageMachine(HANDLE file, WORD* machine) {
  IMAGE_DOS_HEADER dos;
  if (!ReadAt(file, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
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

std::string MachineText(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return "32-bit (x86)";
    case IMAGE_FILE_MACHINE_AMD64:
      return "64-bit (x64)";
    case IMAGE_FILE_MACHINE_ARM64:
      return "ARM64";
    default: {
      char text[32];
      snprintf(text, sizeof text, "for machine 0x%04X", machine);
      return text;
    }
  }
}
