#include "log.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "context.h"
#include "paths.h"
#include "script.h"

namespace {

char LogPath[MAX_PATH];
// True when the file did not exist at the last write: that write starts it with
// the date line.
bool LogHeaderFlag;

void WriteAll(int file, const char* text) { _write(file, text, static_cast<unsigned>(strlen(text))); }

}  // namespace

const char* InstallLogPath() { return LogPath; }

void StartInstallLog(const char* scriptPath) { StartInstallLogAt(scriptPath, true); }

void UseInstallLog(const char* path, bool fresh) {
  // A path that does not fit would name another file.
  if (!CopyText(LogPath, sizeof LogPath, path)) LogPath[0] = '\0';
  if (fresh && LogPath[0] != '\0') DeleteFileIfPresent(LogPath);
}

void StartInstallLogAt(const char* scriptPath, bool fresh) {
  // Read whole, so that a name too long for a path is seen as such and not cut.
  char name[kScratchSize];
  ReadProfileValue(scriptPath, "program", "debuglog", "PELT_install.log", name, sizeof name);
  char windows[MAX_PATH] = "";
  UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  // A path that does not fit would name another file, which the start would delete
  // and every line append to: then there is no log.
  if (length == 0 || length >= sizeof windows || !JoinPath(LogPath, sizeof LogPath, windows, name)) {
    LogPath[0] = '\0';
    return;
  }
  if (fresh) DeleteFileIfPresent(LogPath);
}

void InstallLog(const char* message) {
  if (message == nullptr || LogPath[0] == '\0') return;
  LogHeaderFlag = _access(LogPath, 0) != 0;
  int file = _open(LogPath, _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file == -1) return;
  _lseek(file, 0, SEEK_END);

  time_t now = time(nullptr);
  const tm* local = localtime(&now);
  char stamp[64];
  if (local != nullptr) {
    if (LogHeaderFlag) {
      static const char* const kWeekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
      snprintf(stamp, sizeof stamp, "%s, %d/%d/%d\r\n\r\n", kWeekDays[local->tm_wday % 7],
               local->tm_mday, local->tm_mon + 1, local->tm_year + 1900);
      WriteAll(file, stamp);
    }
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local->tm_hour, local->tm_min, local->tm_sec);
    WriteAll(file, stamp);
  }
  WriteAll(file, message);
  WriteAll(file, "\r\n");
  _close(file);
}

void InstallLogFormat(const char* format, ...) {
  char message[kScratchSize];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  InstallLog(message);
}
