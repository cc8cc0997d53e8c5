#pragma once

#include <windows.h>

#include <cstdint>

// Sizes of the installer's fixed text buffers, terminator included.
constexpr int kPathSize = MAX_PATH;     // paths
constexpr int kCaptionSize = 100;       // captions and loaded texts
constexpr int kScratchSize = 5000;      // script values and composed messages

enum InstallOutcomeValue { Serious = 0, Problems = 1, Clean = 2 };

// The installer's one process-wide record. Zeroed at process start and used by
// the installer's single thread only.
struct InstallContext {
  HINSTANCE Instance;
  char ModulePath[kPathSize];
  char SourceFolder[kPathSize];
  char WindowsFolder[kPathSize];
  char WindowsDrive[kPathSize];
  char SystemFolder[kPathSize];
  char CommonAppDataFolder[kPathSize];
  char SetupScriptPath[kPathSize];
  char WindowsMachineSettingsFile[kPathSize];
  char MachineSettingsFile[kPathSize];
  char SharedSettingsFile[kPathSize];
  char PreviousSettingsPath[kPathSize];
  char Title[kCaptionSize];
  char MainTitle[kCaptionSize];
  // 64 bits so that a medium of 2 GiB or more still gives a positive total.
  int64_t BytesToCopy;
  char TargetFolder[kPathSize];
  char ScratchText[kScratchSize];

  InstallOutcomeValue InstallOutcome;
  // An unattended run: nothing may show a window or a message box.
  bool silent;
};

extern InstallContext Context;
