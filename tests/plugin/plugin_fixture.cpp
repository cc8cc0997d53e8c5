#include "plugin_fixture.h"

#include <windows.h>

std::string PluginPath() { return nphost::ProgramFolder() + "npvelox.dll"; }

void PluginTest::SetUp() {
  nphost::ResetMemory();
  browser = std::make_unique<nphost::Browser>(PluginPath());
  ASSERT_TRUE(browser->library.Loaded()) << PluginPath();
}

void PluginTest::TearDown() {
  if (!shutDown) {
    EXPECT_EQ(browser->Shutdown(), NPERR_NO_ERROR);
  }
  browser.reset();
  nphost::MemoryCounts memory = nphost::Memory();
  EXPECT_EQ(memory.live, 0) << "blocks the plug-in did not give back";
  EXPECT_EQ(memory.strayFrees, 0) << "frees of blocks the browser never gave out";
  EXPECT_EQ(memory.allocations, memory.frees);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    contents.append(buffer, got);
  }
  CloseHandle(file);
  return contents;
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                      nullptr) &&
            written == contents.size();
  CloseHandle(file);
  return ok;
}

namespace {

// Profile functions may keep a file's contents cached; drop them after each change.
void FlushProfileCache(const std::string& path) {
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
}

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') {
      c = '_';
    }
  }
  return name;
}

}  // namespace

FileSwap::FileSwap(std::string path) : path_(std::move(path)), saved_(ReadWholeFile(path_)) {}

FileSwap::~FileSwap() {
  if (saved_) {
    WriteWholeFile(path_, *saved_);
  } else {
    DeleteFileA(path_.c_str());
  }
  FlushProfileCache(path_);
}

void FileSwap::Write(const std::string& contents) {
  ASSERT_TRUE(WriteWholeFile(path_, contents)) << path_;
  FlushProfileCache(path_);
}

ScratchFolder::ScratchFolder(const std::string& suffix)
    : path_(nphost::ProgramFolder() + "scratch " + CurrentTestName() + suffix + "\\") {
  CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((path_ + "*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA((path_ + entry.cFileName).c_str());
      }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(path_.c_str());
}

void LaunchTest::SetUp() {
  PluginTest::SetUp();
  if (HasFatalFailure()) {
    return;
  }
  scratch = std::make_unique<ScratchFolder>();
  launcherPath = PlaceLauncher(*scratch);
  std::string folder = nphost::CommonAppDataFolder();
  ASSERT_FALSE(folder.empty());
  settings = std::make_unique<FileSwap>(folder + "npvelox.ini");
  settings->Write("[Setup]\r\nclient.jar=C:\\Velox\\client.jar\r\nlnvelox.exe=" + launcherPath +
                  "\r\n");
  ASSERT_TRUE(browser->Start());
}

void LaunchTest::RunInstance(nphost::Attributes attributes) {
  NPP_t instance{};
  ASSERT_EQ(browser->New(&instance, attributes), NPERR_NO_ERROR);
  ASSERT_NE(instance.pdata, nullptr);
  ASSERT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
}

std::string LaunchTest::PlaceLauncher(const ScratchFolder& folder) {
  std::string path = folder.path() + "lnvelox.exe";
  EXPECT_TRUE(CopyFileA((nphost::ProgramFolder() + "launcher-standin.exe").c_str(),
                        path.c_str(), FALSE))
      << path;
  return path;
}

std::optional<std::string> LaunchTest::LaunchedCommandLine(const ScratchFolder* folder,
                                                           DWORD timeoutMs) {
  std::string output = (folder ? folder : scratch.get())->path() + "cmdline.txt";
  DWORD start = GetTickCount();
  for (;;) {
    if (std::optional<std::string> text = ReadWholeFile(output)) {
      return text;
    }
    if (GetTickCount() - start >= timeoutMs) {
      return std::nullopt;
    }
    Sleep(50);
  }
}
