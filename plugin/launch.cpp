// The launch request: from the embed element's attributes to the launcher's
// command line.
#include <stdio.h>
#include <string.h>

#include <shlobj.h>

#include "plugin.h"
#include "trust.h"

namespace {

const char kSettingsFileName[] = "npvelox.ini";
const size_t kCommandLineSize = 4000;

typedef HRESULT(WINAPI* SHGetFolderPathAFunc)(HWND, int, HANDLE, DWORD, LPSTR);

// A blank or a control character (DEL included) in a word would split it, or hide
// something in it, on the launcher's side.
bool HasBlankOrControl(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p <= ' ' || *p == 127) {
      return true;
    }
  }
  return false;
}

bool IsPlainWord(const char* text) { return text && *text && !HasBlankOrControl(text); }

// What the attributes gave; every text is the browser's memory and is given back
// when the request ends, whichever way it ends.
class LaunchRequest {
 public:
  explicit LaunchRequest(int16_t argc) {
    if (argc > 0) {
      extraArgs = static_cast<char**>(NPN_MemAlloc(sizeof(char*) * static_cast<uint32_t>(argc)));
      extraCapacity = extraArgs ? argc : 0;
    }
  }
  LaunchRequest(const LaunchRequest&) = delete;
  LaunchRequest& operator=(const LaunchRequest&) = delete;
  ~LaunchRequest() {
    ReleaseString(&classPath);  // both words live in the same block
    ReleaseString(&channel);
    ReleaseString(&loginId);
    ReleaseString(&password);
    for (int i = 0; i < extraCount; ++i) {
      ReleaseString(&extraArgs[i]);
    }
    NPN_MemFree(extraArgs);
  }

  void TakeAttribute(const char* name, const char* value);
  // The launcher splits its command line at runs of spaces and takes every word by
  // its place, so a value that is empty or holds a blank would shift the words after
  // it: the password could arrive as the login id, or the page could add words.
  bool Complete() const {
    return archiveKey && className && IsPlainWord(channel) && IsPlainWord(loginId) &&
           IsPlainWord(password);
  }
  bool BuildCommandLine(const char* launcherPath, char* commandLine, size_t size) const;

 private:
  void TakeClassPath(const char* value);
  void AddExtraArgument(const char* name, const char* value);

  char* classPath = nullptr;   // owns the block both words below point into
  char* archiveKey = nullptr;  // null unless the class path is exactly two plain words
  char* className = nullptr;
  char* channel = nullptr;
  char* loginId = nullptr;
  char* password = nullptr;
  char** extraArgs = nullptr;
  int extraCapacity = 0;
  int extraCount = 0;
};

void ReplaceString(char** holder, const char* value) {
  ReleaseString(holder);
  *holder = DupString(value);
}

void LaunchRequest::TakeAttribute(const char* name, const char* value) {
  if (!value) {
    value = "";
  }
  if (_stricmp(name, "classpath") == 0) {
    TakeClassPath(value);
  } else if (_stricmp(name, "channel") == 0) {
    ReplaceString(&channel, value);
  } else if (_stricmp(name, "lid") == 0) {
    ReplaceString(&loginId, value);
  } else if (_stricmp(name, "pswd") == 0) {
    ReplaceString(&password, value);
  } else if (_stricmp(name, "width") == 0 || _stricmp(name, "height") == 0 ||
             _stricmp(name, "src") == 0) {
    // The browser's business, not the launcher's.
  } else {
    AddExtraArgument(name, value);
  }
}

// "key class": the runs of spaces become terminators, so that both words share one
// block. Anything but exactly two words, each free of control characters, leaves
// the class path unusable: a third word would take the channel's place.
void LaunchRequest::TakeClassPath(const char* value) {
  archiveKey = nullptr;
  className = nullptr;
  ReplaceString(&classPath, value);
  if (!classPath) {
    return;
  }
  char* words[3] = {};
  int count = 0;
  char* p = classPath;
  while (*p != '\0' && count < 3) {
    while (*p == ' ') {
      *p++ = '\0';
    }
    if (*p == '\0') {
      break;
    }
    words[count++] = p;
    while (*p != '\0' && *p != ' ') {
      ++p;
    }
  }
  if (count == 2 && IsPlainWord(words[0]) && IsPlainWord(words[1])) {
    archiveKey = words[0];
    className = words[1];
  }
}

void LaunchRequest::AddExtraArgument(const char* name, const char* value) {
  // Left out rather than refusing the launch: the word would split on the
  // launcher's side and push words of the page's choosing after it.
  if (extraCount >= extraCapacity || HasBlankOrControl(name) || HasBlankOrControl(value)) {
    return;
  }
  // Each step stops the chain when it fails: a half-built word is never passed on.
  char* word = JoinStrings("-", name, false, false);
  if (word) {
    word = JoinStrings(word, ":", true, false);
  }
  if (word) {
    word = JoinStrings(word, value, true, false);
  }
  if (word) {
    extraArgs[extraCount++] = word;
  }
}

// Appends text, or reports that it would not fit; nothing is ever written past size.
bool Append(char* buffer, size_t size, size_t& length, const char* text) {
  size_t add = strlen(text);
  if (add >= size - length) {
    return false;
  }
  memcpy(buffer + length, text, add + 1);
  length += add;
  return true;
}

// The launcher splits its command line at spaces; nothing here is quoted except the
// launcher's own path. A line that would not fit is refused whole: a cut line could
// lose or corrupt an argument, the password last of all.
bool LaunchRequest::BuildCommandLine(const char* launcherPath, char* commandLine,
                                     size_t size) const {
  size_t length = 0;
  commandLine[0] = '\0';
  bool fits = Append(commandLine, size, length, "\"") &&
              Append(commandLine, size, length, launcherPath) &&
              Append(commandLine, size, length, "\"");
  const char* words[] = {archiveKey, className, channel, loginId, password};
  for (const char* word : words) {
    fits = fits && Append(commandLine, size, length, " ") &&
           Append(commandLine, size, length, word);
  }
  for (int i = 0; i < extraCount; ++i) {
    fits = fits && Append(commandLine, size, length, " ") &&
           Append(commandLine, size, length, extraArgs[i]);
  }
  return fits;
}

// The shell is asked only when the browser has it loaded already: loading a
// library is not the plug-in's to do. Without it the folder stays empty.
void GetCommonAppDataFolder(char* folder) {
  folder[0] = '\0';
  HMODULE shell = GetModuleHandleA("shell32.dll");
  if (!shell) {
    return;
  }
  auto getFolderPath = reinterpret_cast<SHGetFolderPathAFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetFolderPathA")));
  if (getFolderPath &&
      FAILED(getFolderPath(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                 folder))) {
    folder[0] = '\0';  // what a failed call leaves in the buffer is not defined
  }
}

// The settings file's path, or false when it would not fit MAX_PATH. Without the
// shell it is the file of that name in the Windows folder, where the profile
// functions would look for a bare name; the file is opened by its full path.
bool GetSettingsPath(char* settingsPath) {
  char folder[MAX_PATH];
  GetCommonAppDataFolder(folder);
  if (folder[0] == '\0') {
    UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
      return false;
    }
  }
  if (!AddBackslash(folder, sizeof folder)) {
    return false;
  }
  int written = snprintf(settingsPath, MAX_PATH, "%s%s", folder, kSettingsFileName);
  return written > 0 && written < MAX_PATH;
}

// [Setup] lnvelox.exe, or false when it is missing, empty, longer than a path or not
// a full local path (a relative one would be found from the browser's current folder).
bool GetLauncherPath(const char* settingsPath, char* launcherPath) {
  // One spare byte tells a value that was cut from one that fits.
  char value[MAX_PATH + 1];
  DWORD length = GetPrivateProfileStringA("Setup", "lnvelox.exe", "", value, sizeof value,
                                          settingsPath);
  if (length == 0 || length >= MAX_PATH || !trust::IsAbsoluteLocalPath(value)) {
    return false;
  }
  memcpy(launcherPath, value, length + 1);
  return true;
}

}  // namespace

char* DupString(const char* text) {
  if (!text) {
    text = "";
  }
  size_t length = strlen(text);
  if (length >= UINT32_MAX) {
    return nullptr;
  }
  auto* copy = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length + 1)));
  if (copy) {
    memcpy(copy, text, length + 1);
  }
  return copy;
}

char* JoinStrings(const char* first, const char* second, bool releaseFirst,
                  bool releaseSecond) {
  size_t firstLength = first ? strlen(first) : 0;
  size_t secondLength = second ? strlen(second) : 0;
  char* joined = nullptr;
  if (firstLength < UINT32_MAX - secondLength) {
    joined = static_cast<char*>(
        NPN_MemAlloc(static_cast<uint32_t>(firstLength + secondLength + 1)));
  }
  if (joined) {
    if (firstLength) {
      memcpy(joined, first, firstLength);
    }
    if (secondLength) {
      memcpy(joined + firstLength, second, secondLength);
    }
    joined[firstLength + secondLength] = '\0';
  }
  // The inputs are given back even when the join failed: the caller has let go.
  if (releaseFirst) {
    char* owned = const_cast<char*>(first);
    ReleaseString(&owned);
  }
  if (releaseSecond) {
    char* owned = const_cast<char*>(second);
    ReleaseString(&owned);
  }
  return joined;
}

void ReleaseString(char** holder) {
  if (holder && *holder) {
    NPN_MemFree(*holder);
    *holder = nullptr;
  }
}

bool AddBackslash(char* path, size_t size) {
  size_t length = strlen(path);
  if (length == 0 || path[length - 1] == '\\') {
    return true;
  }
  if (length + 1 >= size) {
    return false;
  }
  path[length] = '\\';
  path[length + 1] = '\0';
  return true;
}

void StartLauncher(int16_t argc, char* argn[], char* argv[]) {
  LaunchRequest request(argc);
  if (argn && argv) {
    for (int i = 0; i < argc; ++i) {
      if (argn[i]) {
        request.TakeAttribute(argn[i], argv[i]);
      }
    }
  }
  if (!request.Complete()) {
    return;
  }
  char settingsPath[MAX_PATH];
  char launcherPath[MAX_PATH];
  char commandLine[kCommandLineSize];
  // Only a file that no other account could have made or changed, on a way that no
  // other account can rename, names the program every user's browser starts. It
  // stays held while it is read, so that nobody can change or swap it in between.
  // Its folder is shared: others may add to it, never remove or rename.
  trust::HeldPath settingsFile;
  if (!GetSettingsPath(settingsPath) ||
      trust::OpenTrustedSharedFile(settingsPath, settingsFile) != trust::FileTrust::Trusted ||
      !GetLauncherPath(settingsPath, launcherPath) ||
      !request.BuildCommandLine(launcherPath, commandLine, sizeof commandLine)) {
    return;
  }
  settingsFile.reset();
  // The launcher, its folder (where nobody else may put a library beside it) and
  // every folder above it are judged and held until CreateProcessA has opened the
  // program by its name.
  trust::HeldPath launcher;
  if (trust::OpenTrustedPath(launcherPath, std::string(), launcher) != trust::FileTrust::Trusted) {
    return;
  }
  // The launcher runs on its own and is not waited for: WinExec would hold the
  // browser until the launcher first idles, which is after the VM has started and
  // the client's constructor has returned. A start that fails goes unnoticed.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}
