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
