#include "launcher_fixture.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "current_folder.h"
#include "ui_driver.h"

namespace {

constexpr DWORD kTimeoutMs = 20000;

}  // namespace

std::string WindowsPath(std::string unixPath) {
  for (char& c : unixPath) {
    if (c == '/') c = '\\';
  }
  return "Z:" + unixPath;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void MakeFolders(const std::string& path) {
  size_t at = path.find('\\', 3);
  while (at != std::string::npos) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    at = path.find('\\', at + 1);
  }
  CreateDirectoryA(path.c_str(), nullptr);
}

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

void LauncherProcessTest::SetUp() {
  char commonAppData[MAX_PATH] = "";
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, commonAppData), S_OK);
  settingsPath_ = std::string(commonAppData) + "\\npvelox.ini";
  hadSettings_ = Exists(settingsPath_);
  if (hadSettings_) savedSettings_ = ReadFile(settingsPath_);
  DeleteFileA(settingsPath_.c_str());

  folder_ = CurrentFolder() + "\\" + kind_ + " " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  RemoveTree(folder_);
  MakeFolders(folder_);
  ASSERT_TRUE(CopyFileA(WindowsPath(LNVELOX_EXE).c_str(), Path("lnvelox.exe").c_str(), FALSE));
}

void LauncherProcessTest::TearDown() {
  EndRun();
  DeleteFileA(settingsPath_.c_str());
  if (hadSettings_) std::ofstream(settingsPath_, std::ios::binary) << savedSettings_;
  RemoveTree(folder_);
}

void LauncherProcessTest::Setting(const char* key, const std::string& value) {
  ASSERT_TRUE(WritePrivateProfileStringA("Setup", key, value.c_str(), settingsPath_.c_str()));
}

void LauncherProcessTest::Start(const std::string& arguments, const char* currentFolder) {
  ASSERT_TRUE(ui::StartProcess("\"" + Path("lnvelox.exe") + "\" " + arguments, currentFolder, &process_));
}

void LauncherProcessTest::EndRun() {
  if (process_.hProcess == nullptr) return;
  TerminateProcess(process_.hProcess, 1);
  WaitForSingleObject(process_.hProcess, kTimeoutMs);
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
  process_ = PROCESS_INFORMATION{};
}

DWORD LauncherProcessTest::ExitCode() {
  DWORD code = 0xDEAD;
  EXPECT_TRUE(ui::WaitForExit(process_.hProcess, kTimeoutMs, &code)) << "the launcher did not end";
  return code;
}
