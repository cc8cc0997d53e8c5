#include "script.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "context.h"

namespace {

// The script's values as the profile reader gave them. The script does not change
// while the installer runs, but the copy reads the same lists for every file, and
// each profile read opens the file and looks up the INI mapping in the registry.
// The file's size and time are checked on every read (no file is opened for that),
// so a script that does change is read again.
struct ScriptValues {
  std::string path;
  WIN32_FILE_ATTRIBUTE_DATA state;
  std::map<std::pair<std::string, std::string>, std::string> values;
};

ScriptValues CachedScript;

bool SameState(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return a.dwFileAttributes == b.dwFileAttributes && a.nFileSizeLow == b.nFileSizeLow &&
         a.nFileSizeHigh == b.nFileSizeHigh && CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The whole value, read with a buffer that leaves room to spare: the reader's answer
// then tells that nothing was cut. False for a value too long to keep.
bool ReadWholeValue(const char* path, const char* section, const char* key, std::string* value) {
  for (DWORD size = 4096; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    DWORD length = GetPrivateProfileStringA(section, key, "", buffer.data(), size, path);
    if (length + 1 < size) {
      value->assign(buffer.data(), length);
      return true;
    }
  }
  return false;
}

}  // namespace

DWORD ReadProfileValue(const char* file, const char* section, const char* key,
                       const char* defaultValue, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, file);
}

DWORD ReadScriptValue(const char* section, const char* key, char* buffer, DWORD size) {
  const char* path = Context.SetupScriptPath;
  WIN32_FILE_ATTRIBUTE_DATA state = {};
  // A bare name is looked for in the Windows folder by the reader, not where the
  // state below would look.
  if (section == nullptr || key == nullptr || buffer == nullptr || size == 0 || strpbrk(path, "\\/") == nullptr ||
      !GetFileAttributesExA(path, GetFileExInfoStandard, &state)) {
    return ReadProfileValue(path, section, key, "", buffer, size);
  }
  if (CachedScript.path != path || !SameState(CachedScript.state, state)) {
    CachedScript.path = path;
    CachedScript.state = state;
    CachedScript.values.clear();
  }
  // Names are kept as asked, so the reader alone decides which entry they match.
  auto name = std::make_pair(std::string(section), std::string(key));
  auto found = CachedScript.values.find(name);
  if (found == CachedScript.values.end()) {
    std::string value;
    if (!ReadWholeValue(path, section, key, &value)) return ReadProfileValue(path, section, key, "", buffer, size);
    found = CachedScript.values.emplace(name, value).first;
  }
  // Cut to the buffer as the reader cuts: the length returned is what was copied.
  DWORD length = static_cast<DWORD>(found->second.size() < size - 1 ? found->second.size() : size - 1);
  memcpy(buffer, found->second.data(), length);
  buffer[length] = '\0';
  return length;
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

void ForgetScriptValues() { CachedScript = ScriptValues(); }
