#pragma once

#include <windows.h>

// Every read of the setup script (and of the other INI files the installer uses)
// goes through the system's profile reader, whose rules the installer relies on:
// names compared without case, values trimmed and unquoted, absent reads as empty,
// values cut to the buffer. The returned length is what "present" means.

DWORD ReadProfileValue(const char* file, const char* section, const char* key,
                       const char* defaultValue, char* buffer, DWORD size);

// A value of the setup script, default empty.
DWORD ReadScriptValue(const char* section, const char* key, char* buffer, DWORD size);

// The key names of a script section, each followed by a zero byte and the list
// closed by a second one; cut when it does not fit.
DWORD ReadScriptKeyNames(const char* section, char* buffer, DWORD size);

// Entry `number` (1, 2, ...) of a numbered list. A list ends at the first entry
// that reads as empty.
DWORD ReadScriptListEntry(const char* section, int number, char* buffer, DWORD size);

// Drops the values kept from the script, as a new process starts without them.
void ForgetScriptValues();
