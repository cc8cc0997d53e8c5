/*
 * Names the machine this build targets, fixed at compile time, and turns machine codes into
 * message text.
 */
#include "image_machine.h"

#include <cstdio>

#ifndef IMAGE_FILE_MACHINE_ARM64
#define IMAGE_FILE_MACHINE_ARM64 0xAA64
#endif

WORD LauncherMachine() {
#ifdef _WIN64
  return IMAGE_FILE_MACHINE_AMD64;
#else
  return IMAGE_FILE_MACHINE_I386;
#endif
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
      // A WORD gives exactly four digits, so the text takes 19 of the 32 bytes.
      snprintf(text, sizeof text, "for machine 0x%04X", machine);
      return text;
    }
  }
}
