#include "script.h"

#include <cstdio>

#include "context.h"

DWORD ReadProfileValue(const char* file, const char* section, const char* key,
                       const char* defaultValue, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, file);
}

DWORD ReadScriptValue(const char* section, const char* key, char* buffer, DWORD size) {
  return ReadProfileValue(Context.SetupScriptPath, section, key, "", buffer, size);
}

DWORD ReadScriptKeyNames(const char* section, char* buffer, DWORD size) {
  if (buffer == nullptr || size < 2) return 0;
  buffer[0] = buffer[1] = '\0';
  return GetPrivateProfileStringA(section, nullptr, "", buffer, size, Context.SetupScriptPath);
}

DWORD ReadScriptListEntry(const char* section, int number, char* buffer, DWORD size) {
  char key[16];
  snprintf(key, sizeof key, "%d", number);
  return ReadScriptValue(section, key, buffer, size);
}
