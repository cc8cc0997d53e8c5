#include "log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "context.h"
#include "handles.h"
#include "paths.h"
#include "file_facts.h"
#include "plan.h"

namespace {

char LogPath[MAX_PATH];
// True when the write's open made the file: that write starts it with the date line.
bool LogHeaderFlag;
// Open from the first line to the end of the run: an open and a close per line cost
// the copy three server round trips a line, five lines a file.
UniqueFile LogFile;
// Lines that came before the run had a log.
std::vector<std::string> EarlyLines;
// How many fresh names beside a refused log are tried.
constexpr int kFreshLogTries = 20;

void WriteLogLine(const char* message);

// The local time of the current second. The C library's clock and its conversion
// both make the system look at its time-zone settings again, which the copy,
// writing a few lines per file, would pay for on every line; the system's own
// clock tells cheaply when a new second has begun.
const tm* LocalNow() {
  static ULONGLONG lastSecond = ~0ull;
  static tm lastLocal;
  FILETIME clock;
  GetSystemTimeAsFileTime(&clock);
  const ULONGLONG second = ((static_cast<ULONGLONG>(clock.dwHighDateTime) << 32) | clock.dwLowDateTime) / 10000000;
  if (second != lastSecond) {
    time_t now = time(nullptr);
    const tm* local = localtime(&now);
    if (local == nullptr) return nullptr;
    lastLocal = *local;
    lastSecond = second;
  }
  return &lastLocal;
}

// Appending only, so every line lands at the end whoever else writes; shared, so
// that support staff can read, copy or delete the log while the installer runs.
// The name itself is opened, never what a link there leads to.
HANDLE OpenLogName(const char* path, DWORD disposition) {
  return CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Why the existing log that `file` holds open must not be added to, or nullptr:
// lines written through a second name or a link would land in another file, and
// another account's file is that account's to keep.
const char* ExistingLogRefusal(HANDLE file, const char* path) {
  SettingsFileFacts facts = SetupFileAnswers(path);
  if (facts.reparsePoint) return "it is a link (reparse point)";
  if (facts.folder) return "it is a folder";
  if (facts.linkCount > 1) return "it has more than one hard link";
  if (facts.owner == FileOwner::Other) return "its owner is another account";
  BY_HANDLE_FILE_INFORMATION found;
  if (!GetFileInformationByHandle(file, &found)) return "it cannot be looked at";
  FileIdentity opened = {found.dwVolumeSerialNumber, found.nFileIndexHigh, found.nFileIndexLow, true};
  if (!SameIdentity(opened, facts.identity)) return "it changed while it was looked at";
  return nullptr;
}

// A new file beside a refused log: "name-2.log", "name-3.log", ..., never one that
// is there already.
bool OpenFreshLogBeside(const std::string& refusedPath) {
  const size_t dot = refusedPath.find_last_of('.');
  const size_t name = refusedPath.find_last_of('\\');
  const bool extension = dot != std::string::npos && (name == std::string::npos || dot > name);
  const std::string stem = extension ? refusedPath.substr(0, dot) : refusedPath;
  const std::string tail = extension ? refusedPath.substr(dot) : std::string();
  for (int number = 2; number <= kFreshLogTries + 1; ++number) {
    const std::string fresh = stem + "-" + std::to_string(number) + tail;
    if (!FitsPath(fresh)) return false;
    LogFile.reset(OpenLogName(fresh.c_str(), CREATE_NEW));
    if (LogFile) return CopyText(LogPath, sizeof LogPath, fresh.c_str());
  }
  return false;
}

// Opens the log for the next line; a refused one is left for a fresh name beside
// it, and `refused` gets the line that says so.
bool OpenLogFile(std::string& refused) {
  // A log that cannot be opened now is tried again at the next line.
  LogFile.reset(OpenLogName(LogPath, OPEN_ALWAYS));
  if (!LogFile) return false;
  LogHeaderFlag = GetLastError() != ERROR_ALREADY_EXISTS;
  if (LogHeaderFlag) return true;
  const char* refusal = ExistingLogRefusal(LogFile.get(), LogPath);
  if (refusal == nullptr) return true;
  LogFile.reset();
  const std::string old = LogPath;
  if (!OpenFreshLogBeside(old)) {
    LogFile.reset();
    return false;
  }
  LogHeaderFlag = true;
  refused = "The log " + old + " is not used (" + refusal + "): this run logs to " + LogPath;
  return true;
}

}  // namespace

const char* InstallLogPath() { return LogPath; }

void StartInstallLog(const char* scriptPath) { StartInstallLogAt(scriptPath, true); }

void UseInstallLog(const char* path, bool fresh) {
  CloseInstallLog();
  // A path that does not fit would name another file.
  if (!CopyText(LogPath, sizeof LogPath, path)) LogPath[0] = '\0';
  if (fresh && LogPath[0] != '\0') DeleteFileIfPresent(LogPath);
}

void StartInstallLogAt(const char* scriptPath, bool fresh) {
  CloseInstallLog();
  // Whole, so that a name too long for a path is seen as such and not cut.
  const std::string name = ScriptLogName(scriptPath);
  char windows[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // A path that does not fit would name another file, which the start would delete
  // and every line append to: then there is no log.
  if (length == 0 || length >= sizeof windows || !JoinPath(LogPath, sizeof LogPath, windows, name.c_str())) {
    LogPath[0] = '\0';
    return;
  }
  if (fresh) DeleteFileIfPresent(LogPath);
}

void CloseInstallLog() { LogFile.reset(); }

void InstallLog(const char* message) {
  if (message == nullptr || LogPath[0] == '\0') return;
  LogHeaderFlag = false;
  std::string refused;
  if (!LogFile && !OpenLogFile(refused)) return;
  if (!refused.empty()) {
    WriteLogLine(refused.c_str());
    LogHeaderFlag = false;
  }
  for (const std::string& early : EarlyLines) {
    WriteLogLine(early.c_str());
    LogHeaderFlag = false;
  }
  EarlyLines.clear();
  WriteLogLine(message);
}

void InstallLogEarly(const char* message) {
  if (message == nullptr) return;
  if (LogPath[0] != '\0') {
    InstallLog(message);
  } else {
    EarlyLines.push_back(message);
  }
}

namespace {

void WriteLogLine(const char* message) {
  std::string line;
  const tm* local = LocalNow();
  if (local != nullptr) {
    char stamp[64];
    if (LogHeaderFlag) {
      static const char* const kWeekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
      snprintf(stamp, sizeof stamp, "%s, %d/%d/%d\r\n\r\n", kWeekDays[local->tm_wday % 7],
               local->tm_mday, local->tm_mon + 1, local->tm_year + 1900);
      line += stamp;
    }
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local->tm_hour, local->tm_min, local->tm_sec);
    line += stamp;
  }
  line += message;
  line += "\r\n";
  // One write, not buffered here: the line is the system's before the next step, so
  // an installer ended abruptly leaves a log complete up to its last step.
  DWORD written = 0;
  WriteFile(LogFile.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void InstallLogFormatList(const char* format, va_list arguments) {
  char message[kScratchSize];
  vsnprintf(message, sizeof message, format, arguments);
  InstallLog(message);
}

void InstallLogFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  InstallLogFormatList(format, arguments);
  va_end(arguments);
}
