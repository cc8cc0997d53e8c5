#pragma once

#include <cstdarg>

// The install log: a plain-text file in the Windows folder, started afresh by every
// run. The file stays open for the run, shared for reading, writing and deletion, and
// each line is written to the system at once, so the log is complete up to the last
// line even when the installer is ended abruptly. A log moved or deleted while the
// installer runs gets the rest of the run's lines. Every failure is silent.
//
// The name is opened without following a link. A file there already that is a
// link, has more than one hard link or belongs to another account (as
// SetupFileAnswers tells) is not written: the run logs to a new file beside it
// ("name-2.log", ...), whose first line says why, and InstallLogPath names that file.

void StartInstallLog(const char* scriptPath);
// The log the script names; `fresh` false adds to what is there.
void StartInstallLogAt(const char* scriptPath, bool fresh);
// Logs to `path` (absolute) instead; `fresh` false adds to what is there.
void UseInstallLog(const char* path, bool fresh);
// Closes the log as the end of the process would; the next line opens it again.
void CloseInstallLog();
void InstallLog(const char* message);
// Formats into a private buffer (a message is cut at 4999 characters) and logs it.
void InstallLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a caller's own argument list.
void InstallLogFormatList(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// A line from before the run may know its log (the lock is taken first): logged
// at once when the run has a log, otherwise kept and written first into the log
// the run opens next.
void InstallLogEarly(const char* message);

// The log's path, as worked out by StartInstallLog.
const char* InstallLogPath();
