#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "dialog_view.h"
#include "context.h"
#include "copy.h"
#include "dialog.h"
#include "directories.h"
#include "log.h"
#include "message_boxes.h"
#include "paths.h"
#include "progress.h"
#include "record.h"
#include "resource.h"
#include "support.h"

namespace {

bool IsReadOnly(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// What an icon shows: the bits of its colour and mask pictures. Empty when the
// handle is no icon (one destroyed, for example).
std::vector<unsigned char> IconPixels(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {};
  std::vector<unsigned char> pixels;
  HDC screen = GetDC(nullptr);
  for (HBITMAP picture : {info.hbmColor, info.hbmMask}) {
    if (picture == nullptr) continue;
    BITMAP shape{};
    GetObjectA(picture, sizeof shape, &shape);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = shape.bmWidth;
    format.bmiHeader.biHeight = shape.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    size_t at = pixels.size();
    pixels.resize(at + static_cast<size_t>(shape.bmWidth) * shape.bmHeight * 4);
    GetDIBits(screen, picture, 0, shape.bmHeight, pixels.data() + at, &format, DIB_RGB_COLORS);
    DeleteObject(picture);
  }
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The picture of an icon resource of `module`, from a handle of its own (not
// shared), so that no cache of loaded icons answers for it.
std::vector<unsigned char> ResourceIconPixels(HMODULE module, int id) {
  HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  std::vector<unsigned char> pixels = IconPixels(icon);
  if (icon != nullptr) DestroyIcon(icon);
  return pixels;
}

// Takes a WM_APP message off the queue while it is only being looked at.
LRESULT CALLBACK TakeAppMessageFirst(int code, WPARAM removal, LPARAM lParam) {
  static bool taking = false;
  const MSG* seen = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && removal == PM_NOREMOVE && seen->message == WM_APP && !taking) {
    taking = true;
    MSG taken;
    PeekMessageA(&taken, nullptr, WM_APP, WM_APP, PM_REMOVE);
    taking = false;
  }
  return CallNextHookEx(nullptr, code, removal, lParam);
}

// The copy engine on its own, with the installer's texts and icons, a source and a
// target folder, and stand-ins for the Windows and system folders, all in scratch.
class CopyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = LoadLibraryExA(SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, resources_);
    Context.Instance = resources_;
    CopyText(Context.Title, sizeof Context.Title, "KVQ Setup");
    Context.InstallOutcome = Clean;
    for (const char* folder : {"source", "target", "windows\\system32"}) MakeFolders(scratch_ / folder);
    CopyText(Context.SourceFolder, sizeof Context.SourceFolder, (scratch_ / "source").c_str());
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, (scratch_ / "target\\").c_str());
    CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, (scratch_ / "windows").c_str());
    CopyText(Context.SystemFolder, sizeof Context.SystemFolder, (scratch_ / "windows\\system32").c_str());
    CopyText(Context.SharedSettingsFile, sizeof Context.SharedSettingsFile, (scratch_ / "npvelox.ini").c_str());
    WriteFile(scratch_ / "setup.inf", "[program]\r\ndebuglog=..\\velox-tests\\copy\\install.log\r\n");
    CopyText(Context.SetupScriptPath, sizeof Context.SetupScriptPath, (scratch_ / "setup.inf").c_str());
    StartInstallLog(Context.SetupScriptPath);
    CreateInstallRecord();

    plan_ = SetupPlan();
    SetDirectory(0, Context.TargetFolder, ScriptFolder);
    SetDirectory(1, (scratch_ / "windows\\").c_str(), FixedFolder);
  }

  void TearDown() override {
    CloseSourceSearch();
    FreeLibrary(resources_);
  }

  void SetDirectory(int index, const char* path, unsigned char origin) {
    if (plan_.directories.size() <= static_cast<size_t>(index)) plan_.directories.resize(index + 1);
    DirectoryEntry& entry = plan_.directories[index];
    CopyText(entry.path, sizeof entry.path, path);
    CopyText(entry.givenPath, sizeof entry.givenPath, path);
    entry.inUse = path[0] != '\0';
    entry.origin = origin;
  }

  FileRecord Record(int directory, bool selected = true, bool askFirst = false) const {
    FileRecord record = {};
    record.directoryIndex = static_cast<unsigned char>(directory);
    record.origin = plan_.directories[directory].origin;
    record.selected = selected;
    record.askFirst = askFirst;
    return record;
  }

  std::string Source(const std::string& name, const std::string& content = "content") {
    WriteFile(scratch_ / ("source\\" + name), content);
    return scratch_ / ("source\\" + name);
  }
  std::string Target(const std::string& name) const { return scratch_ / ("target\\" + name); }

  std::vector<std::string> Log() const { return InstallLogMessages(ReadFile(scratch_ / "install.log")); }
  std::string RecordedFile(int number) const {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("Files", std::to_string(number).c_str(), "", value, sizeof value,
                             (scratch_ / "target\\desetup.inf").c_str());
    return value;
  }

  ScratchFolder scratch_{"copy"};
  HMODULE resources_ = nullptr;
  SetupPlan plan_;
  // What the view without a window keeps of the files it was shown.
  DialogState viewState_;
};

TEST_F(CopyEngineTest, SourceMatchesAreFilesOnly) {
  for (const char* name : {"a.txt", "b.TXT", "c.dat"}) Source(name);
  MakeFolders(scratch_ / "source\\folder.txt");
  std::string pattern = scratch_ / "source\\*.txt";
  std::vector<std::string> matches;
  char match[MAX_PATH];
  for (bool found = NextSourceMatch(pattern.c_str(), true, match); found;
       found = NextSourceMatch(pattern.c_str(), false, match)) {
    matches.push_back(match);
  }
  std::sort(matches.begin(), matches.end());
  EXPECT_EQ(std::vector<std::string>({scratch_ / "source\\a.txt", scratch_ / "source\\b.TXT"}), matches);
  EXPECT_FALSE(NextSourceMatch(pattern.c_str(), false, match));  // stays ended
  EXPECT_EQ(Clean, Context.InstallOutcome);

  // A name whose full path would not fit is passed over, but not in silence.
  std::string longName(240, 'n');
  std::string longPath = scratch_ / ("source\\" + longName + ".txt");
  std::wstring wideLongPath = L"\\\\?\\" + std::wstring(longPath.begin(), longPath.end());
  HANDLE file = CreateFileW(wideLongPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  matches.clear();
  for (bool found = NextSourceMatch(pattern.c_str(), true, match); found;
       found = NextSourceMatch(pattern.c_str(), false, match)) {
    matches.push_back(match);
  }
  EXPECT_EQ(2u, matches.size());
  EXPECT_EQ(std::vector<std::string>({"Passing over " + longPath + ": the path is too long"}), Log());
  EXPECT_EQ(Problems, Context.InstallOutcome);
  DeleteFileW(wideLongPath.c_str());

  EXPECT_FALSE(NextSourceMatch((scratch_ / "source\\none*.zzz").c_str(), true, match));
  EXPECT_FALSE(NextSourceMatch((scratch_ / "missing\\*.*").c_str(), true, match));
  EXPECT_STREQ("", match);
}

TEST_F(CopyEngineTest, CopyReplacesAndRecords) {
  std::string source = Source("app.txt", "new");
  std::string target = Target("app.txt");
  WriteFile(target, "old");
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(Copied, CopyOneFile(nullptr, source.c_str(), target.c_str()));
  EXPECT_EQ("new", ReadFile(target));
  EXPECT_FALSE(IsReadOnly(target));
  EXPECT_EQ(target, RecordedFile(1));
  EXPECT_EQ(std::vector<std::string>({"Copying " + source + " to " + target, "Copy OK 1", "Copy Completely OK"}),
            Log());

  // A target that is not there yet has no attributes to reset: nothing failed, so
  // nothing is reported; and the copy is not read-only either.
  std::string fresh = Target("fresh.txt");
  StartInstallLog(Context.SetupScriptPath);
  EXPECT_EQ(Copied, CopyOneFile(nullptr, source.c_str(), fresh.c_str()));
  EXPECT_EQ(std::vector<std::string>({"Copying " + source + " to " + fresh, "Copy OK 1", "Copy Completely OK"}),
            Log());
  EXPECT_FALSE(IsReadOnly(fresh));
  EXPECT_EQ(fresh, RecordedFile(2));
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CopyEngineTest, AFileTheSearchFoundTakesItsSizeAndAttributesFromTheSearch) {
  // The search's answer stands in for opening the source, and the copy of a found
  // file is tried without looking for its target first; a source that no one may
  // open, one that went after the search and a target in the way are still each
  // handled as such once the first copy fails.
  enum Twist { None, Locked, Gone, ReadOnlyTarget };
  const struct {
    const char* name;
    DWORD attributes;
    Twist twist;
  } cases[] = {
      {"plain.txt", FILE_ATTRIBUTE_NORMAL, None},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY, None},  // the copy is still not read-only
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, None},
      {"locked.txt", FILE_ATTRIBUTE_NORMAL, Locked},
      {"gone.txt", FILE_ATTRIBUTE_NORMAL, Gone},
      {"there.txt", FILE_ATTRIBUTE_NORMAL, ReadOnlyTarget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = Source(c.name, std::string(1234, 'x'));
    SetFileAttributesA(source.c_str(), c.attributes);
    if (c.twist == ReadOnlyTarget) {
      WriteFile(Target(c.name), "older");
      SetFileAttributesA(Target(c.name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    char match[MAX_PATH];
    ASSERT_TRUE(NextSourceMatch(source.c_str(), true, match));
    if (c.twist == Gone) {
      ASSERT_TRUE(DeleteFileA(source.c_str()));
    }
    HANDLE lock = c.twist == Locked
                      ? CreateFileA(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
    StartInstallLog(Context.SetupScriptPath);
    MessageBoxAnswerer answerer;
    CopyResult result = InstallOneFile(viewState_, plan_, match, Record(0));
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    CloseSourceSearch();
    EXPECT_EQ(1234, viewState_.progress.currentFileSize);
    if (c.twist == Locked || c.twist == Gone) {
      EXPECT_EQ(c.twist == Locked ? CannotOpen : Failed, result);
      ASSERT_EQ(1u, answerer.Seen().size());
      EXPECT_EQ(c.twist == Locked ? "Error opening source file " + source : "Source file not found:\n" + source,
                answerer.Seen()[0].text);
      EXPECT_FALSE(PathExists(Target(c.name)));
      if (c.twist == Gone) {
        EXPECT_EQ("Copy fail 3", Log().back());
      }
    } else {
      EXPECT_EQ(Copied, result);
      EXPECT_EQ(std::string(1234, 'x'), ReadFile(Target(c.name)));
      EXPECT_FALSE(IsReadOnly(Target(c.name)));
      EXPECT_EQ(0u, GetFileAttributesA(Target(c.name).c_str()) & FILE_ATTRIBUTE_HIDDEN);
      EXPECT_TRUE(answerer.Seen().empty());
      EXPECT_EQ("Copy Completely OK", Log().back());
    }
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(CopyEngineTest, FilesInTheSystemFoldersAreNotRecorded) {
  std::string source = Source("shared.dll");
  for (const char* folder : {"windows\\", "windows\\system32\\"}) {
    std::string target = scratch_ / (std::string(folder) + "shared.dll");
    EXPECT_EQ(Copied, CopyOneFile(nullptr, source.c_str(), target.c_str()));
    EXPECT_TRUE(PathExists(target));
  }
  EXPECT_EQ("", RecordedFile(1));
}

TEST_F(CopyEngineTest, FailuresAndTheirMessages) {
  std::string source = Source("app.txt");
  MakeFolders(Target("folder.txt"));
  const struct {
    std::string source;
    std::string target;
    int result;
    std::string message;  // empty: no message box
    const char* lastLog;
  } cases[] = {
      {source, scratch_ / "SOURCE\\APP.txt", Failed, "", "Copy fail 1"},  // onto itself
      {source, Target("folder.txt"), Failed, "Error removing file:\n" + Target("folder.txt"), "Copy fail 2"},
      {scratch_ / "source\\gone.txt", Target("gone.txt"), Failed,
       "Source file not found:\n" + (scratch_ / "source\\gone.txt"), "Copy fail 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastLog);
    StartInstallLog(Context.SetupScriptPath);
    MessageBoxAnswerer answerer;
    EXPECT_EQ(c.result, CopyOneFile(nullptr, c.source.c_str(), c.target.c_str()));
    std::vector<SeenBox> boxes = answerer.Seen();
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(1u, boxes.size());
      EXPECT_EQ(c.message, boxes[0].text);
      EXPECT_EQ("KVQ Setup", boxes[0].caption);
    }
    EXPECT_EQ(c.lastLog, Log().back());
  }
  EXPECT_EQ("", RecordedFile(1));
}

TEST_F(CopyEngineTest, AFailedCopyCallIsShownSkippedAndLowersTheOutcome) {
  std::string source = Source("busy.txt");
  // A folder that is not there: nothing to remove, so only the system's copy fails.
  SetDirectory(2, (scratch_ / "missing\\").c_str(), ScriptFolder);
  MessageBoxAnswerer answerer;
  int result = InstallOneFile(viewState_, plan_, source.c_str(), Record(2));

  EXPECT_EQ(Skipped, result);
  EXPECT_EQ(Problems, Context.InstallOutcome);
  std::vector<SeenBox> boxes = answerer.Seen();
  ASSERT_EQ(1u, boxes.size());
  const std::string& text = boxes[0].text;
  std::string start = "Error copying file:\n" + source + "\n To \n" + (scratch_ / "missing\\busy.txt") + " [";
  EXPECT_EQ(start, text.substr(0, start.size()));
  EXPECT_GT(text.size(), start.size() + 1);  // the system's own words
  EXPECT_EQ(']', text.back());
  EXPECT_EQ("Copy fail 4", Log().back());
  EXPECT_EQ(7, viewState_.progress.currentFileSize);
}

TEST_F(CopyEngineTest, InstallOneFileDecidesWhereAndWhether) {
  std::string source = Source("win.ini", "ours");
  WriteFile(scratch_ / "windows\\win.ini", "theirs");
  // A file of a shared system folder that is there already stays as it is.
  EXPECT_EQ(Skipped, InstallOneFile(viewState_, plan_, source.c_str(), Record(1)));
  EXPECT_EQ("theirs", ReadFile(scratch_ / "windows\\win.ini"));
  EXPECT_EQ(4, viewState_.progress.currentFileSize);
  // In a script directory it is replaced.
  WriteFile(Target("win.ini"), "theirs");
  EXPECT_EQ(Copied, InstallOneFile(viewState_, plan_, source.c_str(), Record(0)));
  EXPECT_EQ("ours", ReadFile(Target("win.ini")));

  // Optional components are never copied, and their size is not counted.
  std::string optional = Source("optional.dat");
  EXPECT_EQ(Skipped, InstallOneFile(viewState_, plan_, optional.c_str(), Record(0, false)));
  EXPECT_FALSE(PathExists(Target("optional.dat")));
  EXPECT_EQ(-1, viewState_.progress.currentFileSize);

  // A folder the system could not name receives nothing.
  SetDirectory(2, "", FixedFolder);
  EXPECT_EQ(Skipped, InstallOneFile(viewState_, plan_, optional.c_str(), Record(2)));
  EXPECT_EQ(Clean, Context.InstallOutcome);
}

TEST_F(CopyEngineTest, ASourceThatCannotBeOpenedIsReported) {
  std::string source = Source("locked.txt");
  HANDLE locked = CreateFileA(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  MessageBoxAnswerer answerer;
  EXPECT_EQ(CannotOpen, InstallOneFile(nullptr, plan_, source.c_str(), Record(0)));
  CloseHandle(locked);
  std::vector<SeenBox> boxes = answerer.Seen();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Error opening source file " + source, boxes[0].text);
  EXPECT_FALSE(PathExists(Target("locked.txt")));
}

long long FreeBytes(const char* folder) {
  ULARGE_INTEGER available = {};
  EXPECT_TRUE(GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr));
  return static_cast<long long>(available.QuadPart);
}

TEST_F(CopyEngineTest, AskFirstShowsSizeAndRealFreeSpace) {
  std::string source = Source("asked.txt", "12345");
  for (int answer : {IDNO, IDYES}) {
    // The disk is shared with other work, so the free space is measured on both
    // sides of the question and the shown figure must lie between.
    long long before = FreeBytes(Context.TargetFolder);
    MessageBoxAnswerer answerer({answer});
    EXPECT_EQ(answer == IDYES ? Copied : Skipped,
              InstallOneFile(viewState_, plan_, source.c_str(), Record(0, true, true)));
    long long after = FreeBytes(Context.TargetFolder);
    EXPECT_EQ(answer == IDYES, PathExists(Target("asked.txt")));
    EXPECT_EQ(5, viewState_.progress.currentFileSize);  // a No still counts the file's size

    std::vector<SeenBox> boxes = answerer.Seen();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("KVQ Setup", boxes[0].caption);
    const std::string& text = boxes[0].text;
    const std::string start = "Copy asked.txt [5 bytes]?\n(";
    ASSERT_EQ(start, text.substr(0, start.size()));
    ASSERT_EQ(" bytes free)", text.substr(text.size() - 12));
    long long shown = std::strtoll(text.c_str() + start.size(), nullptr, 10);
    EXPECT_NE(2147483647LL, shown);
    const long long slack = 16LL * 1024 * 1024;
    EXPECT_GE(shown, std::min(before, after) - slack) << text;
    EXPECT_LE(shown, std::max(before, after) + slack) << text;
  }
}

TEST_F(CopyEngineTest, FileTypeIcons) {
  const struct {
    const char* path;
    int icon;
  } cases[] = {
      {"C:\\src\\strings.str", IDI_TEXT_FILE},
      {"C:\\src\\LIB.DLL", IDI_LIBRARY},
      {"C:\\src\\manual.hlp", IDI_HELP_FILE},
      {"C:\\src\\readme.txt", IDI_OTHER_FILE},
      {"C:\\src.dll\\notes.txt", IDI_LIBRARY},  // a search of the whole path
      {"C:\\src\\app.EXE", IDI_PROGRAM},        // when the shell has no icon for it
  };
  // The icons differ from each other, so that the picture shown names its resource.
  const int icons[] = {IDI_TEXT_FILE, IDI_LIBRARY, IDI_HELP_FILE, IDI_OTHER_FILE, IDI_PROGRAM};
  for (int a : icons) {
    ASSERT_FALSE(ResourceIconPixels(resources_, a).empty()) << a;
    for (int b : icons) {
      if (a < b) {
        EXPECT_NE(ResourceIconPixels(resources_, a), ResourceIconPixels(resources_, b)) << a << " " << b;
      }
    }
  }
  DialogState state;
  for (const auto& c : cases) {
    EXPECT_EQ(c.icon, FileTypeIconResource(c.path)) << c.path;
    // The icon handed out shows that resource of this test's setup.exe, whichever
    // load of the module the installer's icon cache keeps it from; not just any icon.
    EXPECT_EQ(ResourceIconPixels(resources_, c.icon), IconPixels(FileTypeIcon(state, c.path))) << c.path;
  }
  // A program that exists gets the shell's icon for it (the shell takes the path
  // with backslashes only).
  std::string program = SETUP_EXE;
  std::replace(program.begin(), program.end(), '/', '\\');
  SHFILEINFOA shell{};
  ASSERT_NE(0u, SHGetFileInfoA(program.c_str(), 0, &shell, sizeof shell, SHGFI_ICON));
  std::vector<unsigned char> shellPixels = IconPixels(shell.hIcon);
  DestroyIcon(shell.hIcon);
  EXPECT_FALSE(shellPixels.empty());
  EXPECT_NE(ResourceIconPixels(resources_, IDI_PROGRAM), shellPixels);  // not the fallback
  EXPECT_EQ(shellPixels, IconPixels(FileTypeIcon(state, program.c_str())));
}

TEST_F(CopyEngineTest, PollCancelHandsOnMessagesAndSeesAQuit) {
  DialogState state;
  state.userRequest = NoRequest;
  EXPECT_FALSE(PollCancel(nullptr, state));
  EXPECT_EQ(Proceed, state.userRequest);
  EXPECT_EQ(Ready, state.uiState);

  PostQuitMessage(3);
  EXPECT_TRUE(PollCancel(nullptr, state));
  EXPECT_EQ(Cancel, state.userRequest);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));  // left for its owner
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);

  // A message gone before it could be taken (a hook of the thread took it) is no
  // cancel: only a quit is.
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, TakeAppMessageFirst, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, hook);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
  EXPECT_FALSE(PollCancel(nullptr, state));
  EXPECT_EQ(Proceed, state.userRequest);
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_APP, WM_APP, PM_REMOVE));
}

}  // namespace

namespace {

// A drive letter mapped to a folder of drive C: the way a Wine prefix keeps its
// drives, as a link in its dosdevices folder. `root()` is empty where that cannot
// be done (not under Wine, or the letter is taken).
class MappedDrive {
 public:
  MappedDrive(char letter, const std::string& folder) {
    char prefix[MAX_PATH] = "";
    DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    std::string root = std::string(1, letter) + ":\\";
    if (length == 0 || length >= sizeof prefix || prefix[0] != '/' || PathExists(root)) return;
    if (folder.size() < 3 || _strnicmp(folder.c_str(), "C:\\", 3) != 0) return;
    devices_ = "Z:" + std::string(prefix) + "/dosdevices/";
    std::string target = std::string(prefix) + "/drive_c/" + folder.substr(3);
    for (char& c : devices_) {
      if (c == '/') c = '\\';
    }
    for (char& c : target) {
      if (c == '\\') c = '/';
    }
    name_ = std::string(1, static_cast<char>(tolower(letter))) + ":";
    MakeFolderLink(devices_, name_, target);
    if (PathExists(root)) root_ = root;
  }
  ~MappedDrive() {
    if (!devices_.empty()) RemoveFolderLink(devices_, name_);
  }
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  const std::string& root() const { return root_; }

 private:
  std::string devices_;
  std::string name_;
  std::string root_;
};

}  // namespace

// A target that is the source under another spelling is the same file: deleting
// the target first would delete the source.
TEST_F(CopyEngineTest, TheSourceUnderAnotherSpellingIsNotCopiedOntoItself) {
  std::string source = Source("app.txt", "the only copy");
  MappedDrive drive('Q', scratch_ / "source");
  if (drive.root().empty()) GTEST_SKIP() << "no drive letter could be mapped to the source folder";
  std::string target = drive.root() + "app.txt";
  ASSERT_EQ("the only copy", ReadFile(target));

  StartInstallLog(Context.SetupScriptPath);
  MessageBoxAnswerer answerer;
  EXPECT_EQ(Failed, CopyOneFile(nullptr, source.c_str(), target.c_str()));
  EXPECT_TRUE(answerer.stop().empty());
  EXPECT_EQ("the only copy", ReadFile(source));
  EXPECT_EQ(std::vector<std::string>({"Copying " + source + " to " + target, "Copy fail 1"}), Log());

  // A file of its own under the mapped drive is replaced as usual.
  Source("other.txt", "new");
  WriteFile(Target("other.txt"), "old");
  MappedDrive targetDrive('P', scratch_ / "target");
  if (targetDrive.root().empty()) return;
  std::string mapped = targetDrive.root() + "other.txt";
  EXPECT_EQ(Copied, CopyOneFile(nullptr, (scratch_ / "source\\other.txt").c_str(), mapped.c_str()));
  EXPECT_EQ("new", ReadFile(Target("other.txt")));
}
