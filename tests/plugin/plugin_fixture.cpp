/*
 * Runs one plug-in test between SetUp and TearDown, with helpers that restore the files and
 * folders a test changed. PluginTest loads the library, and at the end shuts it down, unloads it
 * and compares the memory counters. LaunchTest builds on it: it notes the job's process total,
 * places the launcher, writes the settings and only then starts the browser. Launch counts are the
 * difference from that first total, so the order in its SetUp matters. Its settings and scratch
 * members outlive TearDown and are undone when the fixture is destroyed, after the plug-in has
 * shut down.
 */
#include "plugin_fixture.h"

#include <windows.h>

#include "wait.h"

std::string PluginPath() { return nphost::ProgramFolder() + "npvelox.dll"; }

void PluginTest::SetUp() {
  // Comes before the browser is made, so that blocks taken while the library loads count towards
  // the totals compared in TearDown.
  nphost::ResetMemory();
  browser = std::make_unique<nphost::Browser>(PluginPath());
  ASSERT_TRUE(browser->library.Loaded()) << PluginPath();
}

void PluginTest::TearDown() {
  // A test that calls Shutdown itself sets shutDown, so that the plug-in is not shut down twice.
  if (!shutDown) {
    EXPECT_EQ(browser->Shutdown(), NPERR_NO_ERROR);
  }
  // The browser goes before the counters are read, so that blocks given back while it is destroyed
  // still count.
  browser.reset();
  nphost::MemoryCounts memory = nphost::Memory();
  EXPECT_EQ(memory.live, 0) << "blocks the plug-in did not give back";
  EXPECT_EQ(memory.strayFrees, 0) << "frees of blocks the browser never gave out";
  EXPECT_EQ(memory.allocations, memory.frees);
}

// An empty file gives an empty string and a file that cannot be opened gives nullopt; FileSwap
// relies on the difference.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::string contents;
  char buffer[4096];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with got at 0. A file of 5000 bytes takes reads of
  // 4096, 904 and 0.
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
  // A short write counts as a failure, even when WriteFile itself reports success.
  bool ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                      nullptr) &&
            written == contents.size();
  CloseHandle(file);
  return ok;
}

namespace {

// Profile functions may keep a file's contents cached; drop them after each change.
void FlushProfileCache(const std::string& path) {
  // With section, key and value all null the call writes nothing and only flushes the cached copy
  // of this file.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
}

std::string CurrentTestName() {
  // The test info is null outside a running test, so a ScratchFolder can only be made while one
  // runs.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in their names, which would split the folder path:
  // "Suite/0.Name" becomes "Suite_0.Name".
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') {
      c = '_';
    }
  }
  return name;
}

}  // namespace

// path_ is declared before saved_ and so is set first; reading the moved-from parameter instead
// would not give the path.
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
      // The "." and ".." entries are directories and are skipped here. Subfolders are skipped too,
      // and RemoveDirectoryA removes only an empty folder.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA((path_ + entry.cFileName).c_str());
      }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(path_.c_str());
}

namespace {

// The job the test program and everything it starts belong to; made on first use.
HANDLE TestJob() {
  static HANDLE job = [] {
    // Wine starts its desktop process for the first window of a display. Started
    // from inside the job by a later test's window, it would count as a launch
    // that never ends.
    GetDesktopWindow();
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    if (made && !AssignProcessToJobObject(made, GetCurrentProcess())) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

bool JobCounts(JOBOBJECT_BASIC_ACCOUNTING_INFORMATION& counts) {
  return TestJob() && QueryInformationJobObject(TestJob(), JobObjectBasicAccountingInformation,
                                                &counts, sizeof counts, nullptr);
}

}  // namespace

void LaunchTest::SetUp() {
  PluginTest::SetUp();
  // A failed ASSERT in the base SetUp returns from that function only, so it has to be checked
  // here.
  if (HasFatalFailure()) {
    return;
  }
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
  ASSERT_TRUE(JobCounts(counts)) << "the test program could not be put into a job";
  // TotalProcesses also counts processes that have ended, the test program included. With 4 noted
  // here, one launch makes it 5 and LaunchCount gives 1.
  processesBefore = static_cast<int>(counts.TotalProcesses);
  scratch = std::make_unique<ScratchFolder>();
  launcherPath = PlaceLauncher(*scratch);
  std::string folder = nphost::CommonAppDataFolder();
  ASSERT_FALSE(folder.empty());
  settings = std::make_unique<FileSwap>(folder + "npvelox.ini");
  settings->Write("[Setup]\r\nclient.jar=C:\\Velox\\client.jar\r\nlnvelox.exe=" + launcherPath +
                  "\r\n");
  ASSERT_TRUE(browser->Start());
}

void LaunchTest::TearDown() {
  // A stand-in still running would write into the next test's folders.
  WaitForLaunchesToEnd();
  PluginTest::TearDown();
}

void LaunchTest::RunInstance(nphost::Attributes attributes) {
  NPP_t instance{};
  ASSERT_EQ(browser->New(&instance, attributes), NPERR_NO_ERROR);
  ASSERT_NE(instance.pdata, nullptr);
  ASSERT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
}

int LaunchTest::LaunchCount() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
  EXPECT_TRUE(JobCounts(counts));
  return static_cast<int>(counts.TotalProcesses) - processesBefore;
}

void LaunchTest::WaitForLaunchesToEnd() {
  // The test program itself is the one process that stays active. The limit only
  // keeps a stand-in that never ends from hanging the run.
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
  // Unreadable counts end the wait at once, so TearDown does not sit out the limit when SetUp
  // failed for want of a job.
  if (!WaitUntil([&] { return !JobCounts(counts) || counts.ActiveProcesses <= 1; }, 120000, 20)) {
    ADD_FAILURE() << counts.ActiveProcesses - 1 << " started processes did not end";
  }
}

std::string LaunchTest::PlaceLauncher(const ScratchFolder& folder) {
  std::string path = folder.path() + "lnvelox.exe";
  // EXPECT, because ASSERT cannot be used in a function that returns a value. FALSE lets the copy
  // replace an existing file.
  EXPECT_TRUE(CopyFileA((nphost::ProgramFolder() + "launcher-standin.exe").c_str(),
                        path.c_str(), FALSE))
      << path;
  return path;
}

std::optional<std::string> LaunchTest::LaunchedCommandLine(const ScratchFolder* folder) {
  WaitForLaunchesToEnd();
  return ReadWholeFile((folder ? folder : scratch.get())->path() + "cmdline.txt");
}
