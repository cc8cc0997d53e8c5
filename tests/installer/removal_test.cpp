// The uninstall: a real install by the run, then its removal, with a view that
// only notes what it is told.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "browsers.h"
#include "context.h"
#include "descriptors.h"
#include "log.h"
#include "paths.h"
#include "record.h"
#include "removal.h"
#include "removal_files.h"
#include "removal_plan.h"
#include "run.h"
#include "startup.h"
#include "support.h"
#include "view.h"

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";
const char kSchemeKey[] = "Software\\Classes\\veloxtest";
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kSettingsName[] = "velox-removal-test.ini";
const std::string kLibraries = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/";

class NotingView : public InstallView {
 public:
  void CreatingFolders(const char*) override {}
  void CopyStarting() override {}
  void FileSize(int64_t) override {}
  void ShowFile(const char* item) override { shown.push_back(item); }
  void FileDone(bool) override {}
  bool StopRequested() override { return stopAfter >= 0 && looks++ >= stopAfter; }
  FileChoice AskAfterFailure(const char*) override { return FileChoice::Skip; }
  ViewAnswer Ask(const char*, bool) override { return ViewAnswer::Yes; }
  void Notice(const char* text, NoticeStyle) override { notices.push_back(text); }
  void SystemNotice(const char*, const char* text, const char*) override { notices.push_back(text); }
  void Finished(InstallOutcomeValue) override { finished = true; }
  void Stopped() override { stopped = true; }
  bool Unattended() const override { return false; }

  std::vector<std::string> shown;
  std::vector<std::string> notices;
  bool finished = false;
  bool stopped = false;
  int stopAfter = -1;  // how many looks are answered "go on" before a stop
  int looks = 0;
};

bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string IniValue(const std::string& file, const char* section, const char* key) {
  char value[MAX_PATH] = "";
  GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
  return value;
}

std::string StateOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return FileStateText((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, data.ftLastWriteTime);
}

// The first number of a numbered section of `file` that is not there.
std::string NextNumber(const std::string& file, const char* section) {
  int number = 1;
  while (!IniValue(file, section, std::to_string(number).c_str()).empty()) ++number;
  return std::to_string(number);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool Holds(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The files of the medium, by their path below it.
const std::map<std::string, std::string> kMedium = {
    {"lnvelox.exe", "launcher"}, {"readme.txt", "read me"}, {"data.txt", "data"}, {"npvelox.dll", "plug-in"}};

// A medium, a browser with and one without a plug-in folder of its own, and the
// target Programs\Vendor\Product\ of which only Programs is there before.
class RemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolders(scratch_ / "media");
    MakeFolders(Programs());
    MakeFolders(scratch_ / "browser");
    MakeFolders(scratch_ / "browser2\\Plugins");
    WriteFile(scratch_ / "browser2\\Plugins\\other.dll", "another plug-in");
    for (const auto& file : kMedium) WriteFile(scratch_ / ("media\\" + file.first), file.second);
    settings_ = CommonAppDataFolder() + kSettingsName;
    DeleteFileA(settings_.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSchemeKey);
  }

  void TearDown() override {
    DeleteFileA(settings_.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSchemeKey);
  }

  std::string Programs() const { return scratch_ / "Programs\\"; }
  std::string Target(const std::string& name = "") const { return Programs() + "Vendor\\Product\\" + name; }
  std::string Record() const { return Target("desetup.inf"); }
  std::string Log() const { return ReadFile(scratch_ / "install.log"); }

  // Installs the medium with the run, as setup.exe /S does; `appLines` are added to
  // the target folder's file lines and `scriptTail` to the script.
  void Install(const std::string& appLines = "", const std::string& scriptTail = "") {
    WriteFile(scratch_ / "media\\setup.inf",
              "[program]\r\ntitle=Removal Test\r\nmain=KVQ BRISK\r\ninifile=" + std::string(kSettingsName) +
                  "\r\ndebuglog=..\\velox-tests\\removal\\install.log\r\n"
                  "[directories]\r\napp=Product\r\ndata=Data\r\n[disks]\r\n1=DISK1\r\n"
                  "[app]\r\n1=1: lnvelox.exe\r\n2=1: readme.txt\r\n" + appLines +
                  "[data]\r\n1=1: data.txt\r\n"
                  "[plugins]\r\n1=1: npvelox.dll\r\n[FilesToRecord]\r\n1=lnvelox.exe\r\n"
                  "[UrlProtocols]\r\n1=veloxtest,lnvelox.exe\r\n" +
                  scriptTail);
    std::string setup = scratch_ / "media\\setup.exe";
    CopyText(Context.ModulePath, sizeof Context.ModulePath, setup.c_str());
    InitializePaths(setup.c_str(), "");
    StartInstallLogAt(Context.SetupScriptPath, false);
    ReadProgramSettings(ReadScriptPlan(Context.SetupScriptPath));
    BrowserList = {{scratch_ / "browser\\", BrowserFF, {scratch_ / "browser\\Plugins\\"}},
                   {scratch_ / "browser2\\", BrowserOpera, {scratch_ / "browser2\\Plugins\\"}}};
    SetupPlan plan = ReadInstallPlan();
    ASSERT_EQ(DirectoryResult::Ok, plan.status.code);
    CopyText(Context.TargetFolder, sizeof Context.TargetFolder, Target().c_str());
    Context.InstallOutcome = Clean;
    NotingView view;
    ASSERT_EQ(RunResult::Completed, RunInstall(plan, view).ending);
    // As at the end of the installer's process.
    CloseInstallRecord();
  }

  RemovalResult Remove(NotingView& view) { return RunRemoval(view, Target().c_str()); }

  // Installs, then makes what links planted in the install will lead to: a folder
  // beside it with a file of the same name, size and time as an installed one, and
  // one that is not the install's at all. Gives that folder.
  std::string InstallBesideALinkTarget() {
    Install();
    std::string outside = scratch_ / "outside\\";
    MakeFolders(outside);
    EXPECT_TRUE(CopyFileA(Target("Data\\data.txt").c_str(), (outside + "data.txt").c_str(), FALSE));
    WriteFile(outside + "victim.txt", "not ours");
    return outside;
  }

  // Everything the install put in place, by where it is.
  std::vector<std::string> Installed() const {
    return {Target("lnvelox.exe"), Target("readme.txt"), Target("Data\\data.txt"),
            scratch_ / "browser\\Plugins\\npvelox.dll", scratch_ / "browser2\\Plugins\\npvelox.dll", Record()};
  }

  ScratchFolder scratch_{"removal"};
  std::string settings_;
};

TEST_F(RemovalTest, RemovesWhatTheInstallMadeAndLeavesWhatWasThereBefore) {
  WriteFile(settings_, "[Setup]\r\nother.exe=C:\\Other\\other.exe\r\n");
  Install();
  for (const std::string& path : Installed()) ASSERT_TRUE(PathExists(path)) << path;
  ASSERT_EQ(Target("lnvelox.exe"), IniValue(settings_, "Setup", "lnvelox.exe"));
  ASSERT_TRUE(KeyExists(kSchemeKey));
  ASSERT_TRUE(KeyExists(kUninstallKey));

  NotingView view;
  RemovalResult result = Remove(view);
  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_EQ(Clean, result.outcome);
  EXPECT_TRUE(result.kept.empty()) << Joined(result.kept);
  EXPECT_FALSE(result.restartNeeded);
  EXPECT_TRUE(view.finished);

  for (const std::string& path : Installed()) EXPECT_FALSE(PathExists(path)) << path;
  // Made by the install: gone. There before it: still there, with what it held.
  for (const char* made : {"Programs\\Vendor", "browser\\Plugins"}) EXPECT_FALSE(PathExists(scratch_ / made)) << made;
  EXPECT_TRUE(PathExists(Programs()));
  EXPECT_TRUE(PathExists(scratch_ / "browser2\\Plugins\\other.dll"));
  // The other product's entry stays, and with it the file.
  EXPECT_EQ("", IniValue(settings_, "Setup", "lnvelox.exe"));
  EXPECT_EQ("C:\\Other\\other.exe", IniValue(settings_, "Setup", "other.exe"));
  EXPECT_FALSE(KeyExists(kSchemeKey));
  EXPECT_FALSE(KeyExists(kUninstallKey));
  // The view was shown every file as it went.
  EXPECT_TRUE(Holds(view.shown, Target("Data\\data.txt")));
  EXPECT_TRUE(Holds(view.shown, scratch_ / "browser2\\Plugins\\npvelox.dll"));
}

TEST_F(RemovalTest, SharedSettingsLoseOnlyWhatStillNamesThisInstall) {
  // Nothing else in the file: the file goes too.
  Install();
  NotingView first;
  ASSERT_EQ(RemovalResult::Completed, Remove(first).ending);
  EXPECT_FALSE(PathExists(settings_));

  // A later install elsewhere wrote the same name: its entry, and it stays.
  Install();
  WritePrivateProfileStringA("Setup", "lnvelox.exe", "D:\\Elsewhere\\lnvelox.exe", settings_.c_str());
  NotingView second;
  ASSERT_EQ(RemovalResult::Completed, Remove(second).ending);
  EXPECT_EQ("D:\\Elsewhere\\lnvelox.exe", IniValue(settings_, "Setup", "lnvelox.exe"));
}

TEST_F(RemovalTest, AnInstallIntoItsOwnFolderAgainStillRemovesTheFoldersTheFirstOneMade) {
  Install();
  Install();
  NotingView view;
  RemovalResult result = Remove(view);
  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_FALSE(PathExists(scratch_ / "Programs\\Vendor"));
  EXPECT_FALSE(PathExists(scratch_ / "browser\\Plugins"));
  EXPECT_TRUE(PathExists(Programs()));
}

// Who may write the folder or the record is the system's to say; Wine says the
// running account alone. These answers say otherwise for one name.
std::string AnsweredName;
SettingsFileFacts OthersMayWriteIt(const char* path) {
  SettingsFileFacts facts = AskSettingsFile(path);
  if (_stricmp(path, AnsweredName.c_str()) == 0) facts.othersMayWrite = true;
  return facts;
}
SettingsFileFacts AnotherAccountOwnsIt(const char* path) {
  SettingsFileFacts facts = AskSettingsFile(path);
  if (_stricmp(path, AnsweredName.c_str()) == 0) facts.owner = FileOwner::Other;
  return facts;
}

TEST_F(RemovalTest, ARecordThatCannotBeTrustedRemovesNothingAndSaysWhy) {
  MakeFolders(scratch_ / "outside");
  std::string victim = scratch_ / "outside\\victim.txt";
  WriteFile(victim, "not ours");
  Install();
  const std::string record = ReadFile(Record());
  const std::string windowsIni = WindowsFolder() + "\\win.ini";

  // Each line names a file with the state it has, so that only the check stands
  // between it and its removal.
  auto addFile = [&](const std::string& path) {
    return [path, this] {
      std::string number = NextNumber(Record(), "Files");
      WritePrivateProfileStringA("Files", number.c_str(), path.c_str(), Record().c_str());
      WritePrivateProfileStringA("FileStates", number.c_str(), StateOf(path).c_str(), Record().c_str());
    };
  };
  // `key` nullptr: the section's next number.
  auto set = [&](const char* section, const char* key, const std::string& value) {
    return [=, this] {
      std::string number = key != nullptr ? key : NextNumber(Record(), section);
      WritePrivateProfileStringA(section, number.c_str(), value.c_str(), Record().c_str());
    };
  };
  auto answer = [&](SettingsFileQuestions answers, const std::string& name) {
    return [=] {
      AnsweredName = name;
      SettingsFileAnswers = answers;
    };
  };
  // Rights of other accounts on one folder, which Wine cannot show, through the
  // trust library's reader.
  std::unique_ptr<descriptors::FactsOverride> facts;
  auto grant = [&](const std::string& folder, const descriptors::Entry& entry) {
    return [&facts, folder, entry] {
      facts = std::make_unique<descriptors::FactsOverride>();
      EXPECT_TRUE(facts->Grant(folder, {entry})) << folder;
    };
  };
  const std::string programs = Programs().substr(0, Programs().size() - 1);
  const std::string product = Target().substr(0, Target().size() - 1);
  const struct {
    const char* name;
    std::function<void()> tamper;
    std::string why;
  } cases[] = {
      {"the Windows folder's win.ini", addFile(windowsIni), "lies in the Windows folder"},
      {"a file outside the install", addFile(victim), "lies outside the folders this install made"},
      {"a way out through ..", addFile(Target("..\\..\\..\\outside\\victim.txt")), "\"..\" component"},
      {"a folder it did not make", set("CreatedFolders", nullptr, scratch_ / "outside\\"),
       "is neither the install folder"},
      {"a library it did not copy", set("RegisteredDLLs", nullptr, victim), "is no file this install copied"},
      {"a scheme of the browsers", set("LinkSchemes", nullptr, "http"), "is no scheme this install may register"},
      {"a settings file elsewhere", set("SettingsFile", "path", victim), "outside the all-users application-data"},
      {"a record for another folder", set("Directories", "1", scratch_ / "outside\\"), "was not written for"},
      {"a record others may write", answer(OthersMayWriteIt, Record()), "other accounts may write it"},
      {"a folder another account owns", answer(AnotherAccountOwnsIt, Target().substr(0, Target().size() - 1)),
       "its owner is another account"},
      {"a record with a second name",
       [&] { CreateHardLinkA((scratch_ / "outside\\second.inf").c_str(), Record().c_str(), nullptr); },
       "more than one hard link"},
      // The whole way to what the record names: renamed, a folder above would let
      // the names lead elsewhere; filled, an owned one would plant a library.
      {"a folder above the install folder that others may rename",
       grant(programs, {descriptors::Kind::Allow, descriptors::kUsers, DELETE}),
       "cannot be trusted: " + programs + ": another account may change it"},
      {"the install folder that others may add to",
       grant(product, {descriptors::Kind::CallbackAllow, descriptors::kAuthenticatedUsers, FILE_ADD_FILE}),
       "cannot be trusted: " + product + ": another account may change it"},
      {"a folder of installed files that others may add to",
       grant(Target("Data"), {descriptors::Kind::Allow, descriptors::kUsers, FILE_ADD_SUBDIRECTORY}),
       "[Files] entry " + Target("Data\\data.txt") + " cannot be trusted: " + Target("Data")},
      {"a plug-in folder that others may empty",
       grant(scratch_ / "browser\\Plugins", {descriptors::Kind::ObjectAllow, descriptors::kUsers, FILE_DELETE_CHILD}),
       "cannot be trusted: " + (scratch_ / "browser\\Plugins")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Record(), record);
    DeleteFileA((scratch_ / "outside\\second.inf").c_str());
    SettingsFileAnswers = AskSettingsFile;
    facts.reset();
    c.tamper();

    NotingView view;
    RemovalResult result = Remove(view);
    EXPECT_EQ(RemovalResult::Refused, result.ending);
    EXPECT_EQ(Serious, result.outcome);
    for (const std::string& path : Installed()) EXPECT_TRUE(PathExists(path)) << path;
    EXPECT_EQ("not ours", ReadFile(victim));
    EXPECT_TRUE(PathExists(windowsIni));
    EXPECT_TRUE(KeyExists(kUninstallKey));
    EXPECT_TRUE(KeyExists(kSchemeKey));
    EXPECT_EQ(Target("lnvelox.exe"), IniValue(settings_, "Setup", "lnvelox.exe"));
    std::vector<std::string> log = InstallLogMessages(Log());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0u, log.back().find("Nothing removed: ")) << log.back();
    EXPECT_NE(std::string::npos, log.back().find(c.why)) << log.back();
    EXPECT_NE(std::string::npos, result.refusal.find(c.why)) << result.refusal;
    // The closing message says it; no box of its own before that.
    EXPECT_TRUE(view.notices.empty()) << Joined(view.notices);
  }
  facts.reset();
  DeleteFileA((scratch_ / "outside\\second.inf").c_str());
}

TEST_F(RemovalTest, AChangedFileIsKeptAndListedWithItsFolders) {
  Install();
  // More content; and the same size written later.
  WriteFile(Target("readme.txt"), "read me, with the user's notes");
  WriteFile(Target("Data\\data.txt"), "DATA");

  NotingView view;
  RemovalResult result = Remove(view);
  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_EQ(Clean, result.outcome);
  EXPECT_EQ("read me, with the user's notes", ReadFile(Target("readme.txt")));
  EXPECT_EQ("DATA", ReadFile(Target("Data\\data.txt")));
  EXPECT_FALSE(PathExists(Target("lnvelox.exe")));
  EXPECT_FALSE(PathExists(Record()));
  for (const std::string& kept : {Target("readme.txt"), Target("Data\\data.txt")}) {
    EXPECT_TRUE(Holds(result.kept, kept + " (changed since it was installed)")) << kept;
  }
  EXPECT_TRUE(Holds(result.kept, Target() + " (holds what this installation did not put there)"));
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

TEST_F(RemovalTest, ALinkWhereAFileOrFolderWasGoesAsALinkAndWhatItLeadsToStays) {
  std::string outside = InstallBesideALinkTarget();
  DeleteFileA(Target("Data\\data.txt").c_str());
  RemoveDirectoryA(Target("Data").c_str());
  DeleteFileA(Target("readme.txt").c_str());
  if (!MakeFolderLink(Target(), "Data", "../../../outside") ||
      !MakeFolderLink(Target(), "readme.txt", "../../../outside")) {
    GTEST_SKIP() << "this system makes no folder links";
  }

  NotingView view;
  RemovalResult result = Remove(view);
  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_EQ("data", ReadFile(outside + "data.txt"));
  EXPECT_EQ("not ours", ReadFile(outside + "victim.txt"));
  // Wine opens what a folder link leads to even when asked for the link itself, so
  // there the link cannot be removed without following it, and stays, listed.
  for (const std::string& link : {Target("Data"), Target("readme.txt")}) {
    EXPECT_TRUE(!PathExists(link) || Holds(result.kept, link)) << link;
  }
  EXPECT_FALSE(PathExists(Target("lnvelox.exe")));
  RemoveFolderLink(Target(), "Data");
  RemoveFolderLink(Target(), "readme.txt");
}

// Stands in for links where the system cannot open one as itself (Wine opens what
// it leads to): the names in `links` are plain files and empty folders on disk, but
// are answered for as links, by their name and by a handle of their own. Notes what
// the removal removes, and every look below a link, which would be following it.
class ShownLinks : public RemovalFiles {
 public:
  explicit ShownLinks(std::vector<std::string> links) : links_(std::move(links)) {}

  DWORD Attributes(const std::string& path) override {
    NoteIfBelowALink(path);
    DWORD attributes = RemovalFiles::Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && IsLink(path) ? attributes | FILE_ATTRIBUTE_REPARSE_POINT
                                                                 : attributes;
  }
  HANDLE Open(const std::string& path, DWORD access) override {
    NoteIfBelowALink(path);
    HANDLE handle = RemovalFiles::Open(path, access);
    if (handle != INVALID_HANDLE_VALUE) opened_[handle] = path;
    return handle;
  }
  bool Look(HANDLE handle, BY_HANDLE_FILE_INFORMATION* found) override {
    if (!RemovalFiles::Look(handle, found)) return false;
    if (IsLink(opened_[handle])) found->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return true;
  }
  bool RemoveOnClose(HANDLE handle) override {
    removed.push_back(Plain(opened_[handle]));
    return RemovalFiles::RemoveOnClose(handle);
  }

  std::vector<std::string> removed;
  std::vector<std::string> followed;

 private:
  static std::string Plain(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
  }
  bool IsLink(const std::string& path) const {
    return std::any_of(links_.begin(), links_.end(),
                       [&](const std::string& link) { return _stricmp(Plain(path).c_str(), link.c_str()) == 0; });
  }
  void NoteIfBelowALink(const std::string& path) {
    for (const std::string& link : links_) {
      if (path.size() > link.size() && _strnicmp(path.c_str(), (link + "\\").c_str(), link.size() + 1) == 0) {
        followed.push_back(path);
      }
    }
  }

  std::vector<std::string> links_;
  std::map<HANDLE, std::string> opened_;
};

TEST_F(RemovalTest, ALinkIsRemovedThroughItsOwnHandleAndNothingBelowItIsLookedAt) {
  std::string outside = InstallBesideALinkTarget();
  // Where the folder Data and the file readme.txt were, links stand now.
  ASSERT_TRUE(DeleteFileA(Target("Data\\data.txt").c_str()));
  WriteFile(Target("readme.txt"), "a link");
  ShownLinks links({Target("Data"), Target("readme.txt")});

  NotingView view;
  RemovalResult result = RunRemoval(view, Target().c_str(), links);
  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_TRUE(links.followed.empty()) << Joined(links.followed);
  for (const std::string& link : {Target("Data"), Target("readme.txt")}) {
    EXPECT_FALSE(PathExists(link)) << link;
    EXPECT_TRUE(Holds(links.removed, link)) << link;
    EXPECT_NE(std::string::npos, Log().find("Removed the link " + link)) << Log();
  }
  // The file reached through the folder link is not touched, and is listed.
  EXPECT_TRUE(Holds(result.kept, Target("Data\\data.txt") + " (a folder on the way to it is a link: left alone)"))
      << Joined(result.kept);
  EXPECT_EQ(Problems, result.outcome);
  EXPECT_EQ("data", ReadFile(outside + "data.txt"));
  EXPECT_EQ("not ours", ReadFile(outside + "victim.txt"));
  // The rest of the install goes as usual.
  EXPECT_FALSE(PathExists(Target("lnvelox.exe")));
  EXPECT_FALSE(PathExists(Record()));
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

TEST_F(RemovalTest, AFileInUseIsRemovedAtTheNextRestart) {
  HKEY sessionManager = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0,
                                           KEY_READ | KEY_WRITE, nullptr, &sessionManager, nullptr));
  std::vector<char> before(65536);
  DWORD beforeSize = static_cast<DWORD>(before.size());
  bool hadPending = RegQueryValueExA(sessionManager, "PendingFileRenameOperations", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(before.data()), &beforeSize) == ERROR_SUCCESS;
  Install();
  HANDLE inUse = CreateFileA(Target("lnvelox.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, inUse);

  NotingView view;
  RemovalResult result = Remove(view);
  CloseHandle(inUse);
  std::vector<char> pending(65536);
  DWORD size = static_cast<DWORD>(pending.size());
  DWORD type = REG_NONE;
  RegQueryValueExA(sessionManager, "PendingFileRenameOperations", nullptr, &type,
                   reinterpret_cast<BYTE*>(pending.data()), &size);
  std::string operations(pending.data(), size);
  if (hadPending) {
    RegSetValueExA(sessionManager, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(before.data()), beforeSize);
  } else {
    RegDeleteValueA(sessionManager, "PendingFileRenameOperations");
  }
  RegCloseKey(sessionManager);

  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_TRUE(result.restartNeeded);
  EXPECT_TRUE(Holds(result.kept, Target("lnvelox.exe") + " (in use: removed when Windows restarts)"));
  EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
  // The file first, then its folder, which goes with it if nothing else is left.
  size_t file = operations.find("\\??\\" + Target("lnvelox.exe") + '\0' + '\0');
  EXPECT_NE(std::string::npos, file);
  size_t folder = operations.find("\\??\\" + Target().substr(0, Target().size() - 1) + '\0' + '\0');
  EXPECT_NE(std::string::npos, folder);
  EXPECT_LT(file, folder);
  EXPECT_TRUE(view.notices.empty()) << Joined(view.notices);
  EXPECT_FALSE(PathExists(Target("readme.txt")));
}

TEST_F(RemovalTest, AStoppedRemovalKeepsItsRecordAndEntrySoThatItCanBeRunAgain) {
  Install();
  NotingView stopping;
  stopping.stopAfter = 2;
  RemovalResult stopped = Remove(stopping);
  EXPECT_EQ(RemovalResult::Stopped, stopped.ending);
  EXPECT_TRUE(stopping.stopped);
  EXPECT_FALSE(stopping.finished);
  EXPECT_TRUE(PathExists(Record()));
  EXPECT_TRUE(KeyExists(kUninstallKey));
  std::vector<std::string> installed = Installed();
  EXPECT_EQ(2, std::count_if(installed.begin(), installed.end(),
                             [](const std::string& path) { return !PathExists(path); }));

  NotingView again;
  EXPECT_EQ(RemovalResult::Completed, Remove(again).ending);
  for (const std::string& path : Installed()) EXPECT_FALSE(PathExists(path)) << path;
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

TEST_F(RemovalTest, LibrariesAreUnregisteredFromTheirInstalledPathUnlessChanged) {
  ASSERT_TRUE(CopyFileA((kLibraries + "regok.dll").c_str(), (scratch_ / "media\\regok.dll").c_str(), FALSE));
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed since" : "as installed");
    Install("3=1: regok.dll\r\n", "[register]\r\n1=regok.dll\r\n");
    std::string library = Target("regok.dll");
    ASSERT_EQ(library, IniValue(Record(), "RegisteredDLLs", "1"));
    if (changed) {
      HANDLE file = CreateFileA(library.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD written = 0;
      WriteFile(file, "x", 1, &written, nullptr);
      CloseHandle(file);
    }

    NotingView view;
    RemovalResult result = Remove(view);
    EXPECT_EQ(RemovalResult::Completed, result.ending);
    // Code that is not what the install put there is never run.
    EXPECT_EQ(changed ? "DllRegisterServer\n" : "DllRegisterServer\nDllUnregisterServer\n",
              ReadFile(library + ".calls"));
    EXPECT_EQ(changed, PathExists(library));
    // The note the library wrote beside it keeps its folder.
    EXPECT_TRUE(Holds(result.kept, Target() + " (holds what this installation did not put there)"));
    RemoveTree(scratch_ / "Programs\\Vendor");
  }
}

TEST_F(RemovalTest, ALibraryIsHeldFromItsCheckUntilTheLoaderHasUsedItsName) {
  ASSERT_TRUE(CopyFileA((kLibraries + "regprobe.dll").c_str(), (scratch_ / "media\\regprobe.dll").c_str(), FALSE));
  Install("3=1: regprobe.dll\r\n", "[register]\r\n1=regprobe.dll\r\n");
  const std::string library = Target("regprobe.dll");
  NotingView view;
  RemovalResult result = Remove(view);
  EXPECT_EQ(RemovalResult::Completed, result.ending);
  EXPECT_EQ("Loaded: held\nDllRegisterServer\nLoaded: held\nDllUnregisterServer\n", ReadFile(library + ".calls"));
  EXPECT_FALSE(PathExists(library));
}

}  // namespace
