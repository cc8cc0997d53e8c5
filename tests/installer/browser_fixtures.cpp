/*
 * Builds the machine state that browser discovery reads and takes it down again: trees of tiny
 * files, an install log routed through a script of the test's own, string values in the real
 * registry, and links. LogCapture leaves its script path in Context.SetupScriptPath, where the
 * tests read it afterwards, so it has to exist before the code that logs runs. RegistryFixture
 * records undo steps as it writes, and its destructor plays them backwards. Links are judged by
 * looking at the folder, not by what the calls that make them return.
 */
#include "browser_fixtures.h"

#include <sstream>

#include "context.h"
#include "log.h"
#include "paths.h"
#include "wait.h"

// `root` is joined as it stands, so it must end in a backslash.
void MakeTree(const std::string& root, const std::vector<std::string>& paths) {
  for (const std::string& relative : paths) {
    std::string path = root + relative;
    if (path.back() == '\\') {
      MakeFolders(path);
    } else {
      MakeFolders(path.substr(0, path.find_last_of('\\')));
      WriteFile(path, "MZ");
    }
  }
}

void WriteProgram(const std::string& path, WORD machine, const std::string& tail) {
  MakeFolders(path.substr(0, path.find_last_of('\\')));
  WriteFile(path, PeHeaders(machine) + tail);
}

namespace {

// The scratch path ends in a backslash, which has to go before its last part can be cut out:
// "C:\T\abc\" gives "velox-test-abc.log".
std::string LogName(const ScratchFolder& scratch) {
  std::string name = scratch.path();
  name.pop_back();
  return "velox-test-" + name.substr(name.find_last_of('\\') + 1) + ".log";
}

}  // namespace

LogCapture::LogCapture(const ScratchFolder& scratch, const std::string& scriptTail)
    : logPath_(WindowsFolder() + "\\" + LogName(scratch)) {
  std::string script = scratch / "setup.inf";
  WriteFile(script, "[program]\r\ndebuglog=" + LogName(scratch) + "\r\n" + scriptTail);
  CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, script.c_str());
  StartInstallLog(script.c_str());
}

LogCapture::~LogCapture() { DeleteFileA(logPath_.c_str()); }

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(logPath_));
  std::string line;
  while (std::getline(log, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "hh:mm:ss " before each line; the date line and the blank line have none.
    if (line.size() >= 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ') lines.push_back(line.substr(9));
  }
  return lines;
}

RegistryFixture::~RegistryFixture() {
  // Backwards, since SetString records keys from the top down and a key that still has subkeys
  // cannot be deleted; a value set twice also ends with its oldest text.
  for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
    if (undo->deleteKey) {
      RegDeleteKeyExA(undo->root, undo->path.c_str(), undo->view, 0);
      continue;
    }
    HKEY key;
    if (RegOpenKeyExA(undo->root, undo->path.c_str(), 0, KEY_SET_VALUE | undo->view, &key) != ERROR_SUCCESS) continue;
    const char* name = undo->hasName ? undo->name.c_str() : nullptr;
    if (undo->hadValue) {
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(undo->oldValue.c_str()),
                     static_cast<DWORD>(undo->oldValue.size() + 1));
    } else {
      RegDeleteValueA(key, name);
    }
    RegCloseKey(key);
  }
}

void RegistryFixture::SetString(HKEY root, const std::string& path, const char* name, const std::string& value,
                                REGSAM view) {
  // Every key level that is missing now is ours to delete afterwards.
  size_t end = 0;
  // For "Software\Classes\X" the levels tried are "Software", "Software\Classes" and the whole
  // path; after the first missing one nothing below it can exist, so the rest are recorded
  // unprobed.
  bool missing = false;
  while (end != std::string::npos) {
    end = path.find('\\', end + 1);
    std::string level = path.substr(0, end);
    HKEY probe;
    if (!missing && RegOpenKeyExA(root, level.c_str(), 0, KEY_READ | view, &probe) == ERROR_SUCCESS) {
      RegCloseKey(probe);
      continue;
    }
    missing = true;
    undo_.push_back(Undo{root, level, view, true, false, "", false, ""});
  }

  HKEY key;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  // A value in a new key needs no undo of its own, because it goes with the key.
  if (!missing) {
    char old[5000];
    DWORD size = sizeof old - 1;
    DWORD type = 0;
    bool had = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    // A failed query can leave a size beyond the buffer, so only a successful one is used as an
    // index.
    old[had ? size : 0] = '\0';
    undo_.push_back(Undo{root, path, view, false, name != nullptr, name != nullptr ? name : "", had, old});
  }
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

namespace {

// Runs a Unix shell command in `folder` and waits for it. Wine starts ELF programs
// natively but gives no process handle to wait on, so the command leaves a marker
// folder behind when it is done.
bool RunUnix(const std::string& folder, const std::string& command) {
  const std::string marker = folder + "velox-unix-done";
  // A marker left from an earlier run would end the wait at once.
  RemoveDirectoryA(marker.c_str());
  // The semicolon makes the marker even when the command fails, so true means that it ran, not
  // that it worked.
  std::string commandLine = "/bin/sh -c \"" + command + "; mkdir velox-unix-done\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA("Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    return false;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  // Removing the marker is both the test and the cleanup.
  return WaitUntil([&] { return RemoveDirectoryA(marker.c_str()) != FALSE; }, 10000);
}

bool LinkPresent(const std::string& folder, const std::string& name, bool isFolder) {
  std::string link = folder + name;
  if (!isFolder) {
    // A link to nothing cannot be opened and cannot be made anew.
    HANDLE file = CreateFileA(link.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(file);
    DeleteFileA(link.c_str());
    return false;
  }
  WIN32_FIND_DATAA entry;
  // The search reports the attributes of the link itself, not those of its target.
  HANDLE search = FindFirstFileA(link.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool MakeFolderLink(const std::string& folder, const std::string& name, const std::string& target, bool isFolder) {
  std::string link = folder + name;
  CreateSymbolicLinkA(link.c_str(), target.c_str(), isFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (LinkPresent(folder, name, isFolder)) return true;
  std::string unixTarget = target;
  for (char& c : unixTarget) {
    if (c == '\\') c = '/';
  }
  return RunUnix(folder, "ln -s " + unixTarget + " " + name) && LinkPresent(folder, name, isFolder);
}

void RemoveFolderLink(const std::string& folder, const std::string& name) {
  // Without a Unix shell the folder link is an ordinary reparse point, and RemoveDirectoryA
  // removes that alone.
  if (!RunUnix(folder, "rm -f " + name)) RemoveDirectoryA((folder + name).c_str());
}
