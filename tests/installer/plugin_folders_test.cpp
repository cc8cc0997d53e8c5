/*
 * Follows plug-in folders from the browser's folder to the copied files. The tests fill the global
 * BrowserList by hand, through AddBrowser or by discovery; DerivePluginFolders works out each
 * record's pluginFolders from the disk, EnsurePluginFolders makes the missing ones, and
 * ReadInstallPlan turns them into directory entries that RunCopyPhase copies to. The order
 * matters, since each step uses what an earlier one left in BrowserList or on disk. BrowserList
 * and Context are shared by the whole program, so a test has to put in what it relies on. Where
 * the log matters, LogCapture hands back its lines.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "browsers.h"
#include "dialog_state.h"
#include "dialog_view.h"
#include "context.h"
#include "copy.h"
#include "directories.h"
#include "file_table.h"
#include "paths.h"
#include "permissions.h"
#include "planted_facts.h"
#include "plugin_folders.h"
#include "silent_view.h"
#include "startup.h"
#include "support.h"

namespace {

struct DeriveCase {
  std::string browser;               // below the scratch folder
  std::vector<std::string> tree;     // below the browser's folder
  std::vector<std::string> expected; // below the browser's folder, in order
};

TEST(PluginFolderTest, DerivedFromWhatIsOnDisk) {
  ScratchFolder scratch("plugin-derive");
  const std::vector<DeriveCase> cases = {
      // plugins found, then browser\Plugins although that does not exist yet
      {"Firefox", {"plugins\\", "browser\\"}, {"plugins\\", "browser\\Plugins\\"}},
      // nothing there: the browser's own Plugins folder
      {"Bare", {"bin\\"}, {"Plugins\\"}},
      {"Missing", {}, {"Plugins\\"}},
      // nested: outer first; the name as the file system writes it
      {"Nested", {"PlugIns\\Plugins\\"}, {"PlugIns\\", "PlugIns\\Plugins\\"}},
      // whole names only
      {"Names", {"MyPlugins\\", "Plugins2\\", "Plugins.old\\"}, {"Plugins\\"}},
      // deep down, and browser\plugins listed twice: found, then as written
      {"Deep", {"extensions\\a\\b\\plugins\\"}, {"extensions\\a\\b\\plugins\\"}},
      {"Twice", {"browser\\plugins\\"}, {"browser\\plugins\\", "browser\\Plugins\\"}},
      // the browser's folder itself is never a candidate
      {"Plugins", {"x\\"}, {"Plugins\\"}},
  };
  BrowserList.clear();
  for (const DeriveCase& c : cases) {
    std::string folder = scratch / c.browser + "\\";
    // Missing stays off the disk, so its row shows that a folder that cannot be searched gets the
    // same answer as one with no match in it.
    if (c.browser != "Missing") MakeTree(folder, c.tree);
    // The stale entry has to be gone afterwards: DerivePluginFolders replaces a list and does not
    // add to it.
    BrowserList.push_back(BrowserRecord{folder, BrowserDefault, {"stale\\"}});
  }
  DerivePluginFolders(BrowserList);
  ASSERT_EQ(cases.size(), BrowserList.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> expected;
    for (const std::string& relative : cases[i].expected) expected.push_back(BrowserList[i].folder + relative);
    EXPECT_EQ(expected, BrowserList[i].pluginFolders) << cases[i].browser;
  }
}

TEST(PluginFolderTest, SiblingsComeInWalkOrderBeforeBrowserPlugins) {
  ScratchFolder scratch("plugin-order");
  MakeTree(scratch.path(), {"a\\plugins\\", "b\\Plugins\\deeper\\plugins\\", "browser\\x\\"});
  BrowserList = {BrowserRecord{scratch.path(), BrowserFF, {}}};
  DerivePluginFolders(BrowserList);
  const std::vector<std::string>& folders = BrowserList[0].pluginFolders;
  ASSERT_EQ(4u, folders.size());
  const std::vector<std::string> found = {scratch / "a\\plugins\\", scratch / "b\\Plugins\\",
                                          scratch / "b\\Plugins\\deeper\\plugins\\"};
  EXPECT_TRUE(std::is_permutation(found.begin(), found.end(), folders.begin()));
  // Pre-order: a folder comes before what lies below it.
  auto outer = std::find(folders.begin(), folders.end(), found[1]);
  auto inner = std::find(folders.begin(), folders.end(), found[2]);
  EXPECT_LT(outer, inner);
  EXPECT_EQ(scratch / "browser\\Plugins\\", folders[3]);
}

TEST(PluginFolderTest, AFolderLinkLoopIsListedButNotEntered) {
  ScratchFolder scratch("plugin-loop");
  MakeTree(scratch.path(), {"Browser One\\sub\\"});
  // The link sub\Plugins leads back to Browser One, so a walk that entered it would find
  // sub\Plugins\sub\Plugins and so on without end. The link itself is still listed, because its
  // name matches.
  if (!MakeFolderLink(scratch / "Browser One\\sub\\", "Plugins", "..")) GTEST_SKIP() << "no folder links";
  BrowserList = {BrowserRecord{scratch / "Browser One\\", BrowserOpera, {}}};
  DerivePluginFolders(BrowserList);
  RemoveFolderLink(scratch / "Browser One\\sub\\", "Plugins");
  EXPECT_EQ(std::vector<std::string>{scratch / "Browser One\\sub\\Plugins\\"}, BrowserList[0].pluginFolders);
}

TEST(PluginFolderTest, EnsureMakesTheMissingFoldersAndLogsEach) {
  ScratchFolder scratch("plugin-ensure");
  // blocker is a file, so a folder of that name cannot be made and the failure path runs.
  MakeTree(scratch.path(), {"Fox\\plugins\\", "Fox\\blocker"});
  LogCapture log(scratch);
  const std::string fox = scratch / "Fox\\";
  BrowserList = {
      BrowserRecord{fox, BrowserDefault, {fox + "plugins\\", fox + "browser\\Plugins\\"}},
      // the same folder spelt differently is tested again, and exists by then
      BrowserRecord{scratch / "Other\\", BrowserSafari, {fox + "BROWSER\\plugins\\", fox + "blocker\\"}},
  };
  EnsurePluginFolders();

  EXPECT_TRUE(IsFolder((fox + "browser\\Plugins").c_str()));
  EXPECT_FALSE(IsFolder((fox + "blocker").c_str()));
  const std::vector<std::string> expected = {
      "Plugin folder: " + fox + "plugins\\ {Browser=Default}",
      "Plugin folder: " + fox + "browser\\Plugins\\ {Browser=Default}",
      fox + "browser\\Plugins\\ is not a valid folder or does not exist. Trying to make it...",
      "Successfully made folder: " + fox + "browser\\Plugins\\",
      "Plugin folder: " + fox + "BROWSER\\plugins\\ {Browser=Safari}",
      "Plugin folder: " + fox + "blocker\\ {Browser=Safari}",
      fox + "blocker\\ is not a valid folder or does not exist. Trying to make it...",
      "Failed to make folder: " + fox + "blocker\\",
  };
  EXPECT_EQ(expected, log.Lines());
}

// Keeps who each access list written through a handle makes the owner, and
// whether it is protected; writes nothing.
class SeenListWrites : public SecurityApi {
 public:
  // Takes the place of the real call and reports success, so the caller goes on as if the list had
  // been applied. The name is read back from the handle, so the record shows which folder was
  // really opened, not which path was asked for.
  DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE, SECURITY_INFORMATION what, PSID owner, PACL) override {
    bool admins = owner != nullptr && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    writes.push_back(planted::PathOfHandle(handle) + (admins ? " Administrators" : "") +
                     (what & PROTECTED_DACL_SECURITY_INFORMATION ? " protected" : ""));
    return ERROR_SUCCESS;
  }
  std::vector<std::string> writes;
};

// Every user's browser loads what a plug-in folder holds: each level the install
// makes gets the protected list through its handle, one that was there keeps its
// own.
TEST(PluginFolderTest, EveryFolderMadeGetsTheProtectedList) {
  ScratchFolder scratch("plugin-protect");
  MakeTree(scratch.path(), {"Fox\\plugins\\"});
  LogCapture log(scratch);
  const std::string fox = scratch / "Fox\\";
  BrowserList = {BrowserRecord{fox, BrowserFF, {fox + "plugins\\", fox + "browser\\Plugins\\"}},
                 BrowserRecord{scratch / "Gone\\", BrowserOpera, {scratch / "Gone\\Plugins\\"}}};
  SeenListWrites seen;
  UseSecurityApi(&seen);
  EnsurePluginFolders();
  // seen is a local object, so it has to be unhooked before it goes out of scope.
  UseSecurityApi(nullptr);
  // Four writes for two missing plug-in folders: Fox\browser and its Plugins, then Gone and its
  // Plugins, each parent before its child. Fox and Fox\plugins were there already, so they do not
  // appear. The names have no closing backslash because PathOfHandle gives the file system's own
  // form.
  const std::vector<std::string> expected = {
      scratch / "Fox\\browser Administrators protected", scratch / "Fox\\browser\\Plugins Administrators protected",
      scratch / "Gone Administrators protected", scratch / "Gone\\Plugins Administrators protected"};
  EXPECT_EQ(expected, seen.writes);
  EXPECT_TRUE(IsFolder((fox + "browser\\Plugins").c_str()));
  EXPECT_TRUE(IsFolder((scratch / "Gone\\Plugins").c_str()));
}

// A 32-bit and a 64-bit browser on one machine, and a medium with both builds of
// the plug-in: each browser's folders get the build of its own machine, under the
// one name; a browser that cannot be told gets the 32-bit one, and a file that is
// no program goes to every browser.
TEST(PluginFolderTest, EachBrowserGetsThePluginOfItsMachine) {
  ScratchFolder scratch("plugin-machines");
  WriteProgram(scratch / "Web32\\web.exe", IMAGE_FILE_MACHINE_I386);
  WriteProgram(scratch / "Web64\\web64.exe", IMAGE_FILE_MACHINE_AMD64);
  WriteProgram(scratch / "Fox64\\firefox.exe", IMAGE_FILE_MACHINE_AMD64);
  // Made by MakeTree and not by WriteProgram, so odd.exe has no machine to read and the browser's
  // machine is expected to be 0 below.
  MakeTree(scratch.path(), {"Odd\\odd.exe"});
  const std::string media = scratch / "media";
  WriteProgram(media + "\\npvelox.dll", IMAGE_FILE_MACHINE_I386, "32-bit plug-in");
  WriteProgram(media + "\\x64\\npvelox.dll", IMAGE_FILE_MACHINE_AMD64, "64-bit plug-in");
  WriteFile(media + "\\readme.txt", "read me");
  const std::string plugin32 = ReadFile(media + "\\npvelox.dll");
  const std::string plugin64 = ReadFile(media + "\\x64\\npvelox.dll");
  CopyText(Context.SourceFolder, sizeof Context.SourceFolder, media.c_str());

  BrowserList.clear();
  AddBrowser((scratch / "Web32\\web.exe").c_str(), BrowserDefault, true);
  AddBrowser((scratch / "Web64\\web64.exe").c_str(), BrowserUnknown, true);
  AddBrowser((scratch / "Fox64").c_str(), BrowserFF, false);  // its kind names the program
  AddBrowser((scratch / "Odd\\odd.exe").c_str(), BrowserOpera, true);
  // Has to run before ReadInstallPlan, which takes the plug-in folders from BrowserList. None of
  // the four browsers has one on disk, so each gets Plugins\.
  DerivePluginFolders(BrowserList);
  ASSERT_EQ(4u, BrowserList.size());
  const uint16_t machines[] = {IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_AMD64, 0};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(machines[i], BrowserList[i].machine) << BrowserList[i].folder;

  // Both builds stand in [plugins] with the same file name, so without the machine check they
  // would meet in one folder. Four folders times three lines make twelve records; each folder
  // takes one build and readme.txt, eight files in all, and skips the other build.
  LogCapture log(scratch, "[directories]\r\napp=App\r\n[disks]\r\n1=DISK1\r\n[plugins]\r\n1=1: npvelox.dll\r\n"
                          "2=1: x64\\npvelox.dll\r\n3=1: readme.txt\r\n");
  SetupPlan plan = ReadInstallPlan();
  ASSERT_EQ(DirectoryResult::Ok, plan.status.code);
  EnsurePluginFolders();
  SilentView view;
  std::vector<std::string> installed;
  ASSERT_TRUE(RunCopyPhase(view, plan, &installed));

  const struct {
    const char* browser;
    const std::string& plugin;
  } cases[] = {{"Web32", plugin32}, {"Web64", plugin64}, {"Fox64", plugin64}, {"Odd", plugin32}};
  for (const auto& c : cases) {
    const std::string folder = scratch / c.browser + "\\Plugins\\";
    EXPECT_EQ(c.plugin, ReadFile(folder + "npvelox.dll")) << c.browser;
    EXPECT_EQ("read me", ReadFile(folder + "readme.txt")) << c.browser;
  }
  std::vector<std::string> lines = log.Lines();
  auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  const std::string odd = scratch / "Odd\\Plugins\\";
  EXPECT_TRUE(logged("Plug-in file " + media + "\\npvelox.dll: the machine of the browser of " + odd +
                     " cannot be told; it gets the 32-bit build"));
  EXPECT_TRUE(logged("Plug-in file " + media + "\\x64\\npvelox.dll is 64-bit, the browser of " +
                     scratch / "Web32\\Plugins\\" + " is not: not copied there"));
  EXPECT_TRUE(logged("Plug-in file " + media + "\\npvelox.dll is 32-bit, the browser of " +
                     scratch / "Web64\\Plugins\\" + " is not: not copied there"));
}

// Each plug-in folder is a target directory named "plugins", so [plugins] is read
// once for each; folders that find the table full are left out and logged.
TEST(PluginFolderTest, EachPluginFolderIsADirectoryEntry) {
  ScratchFolder scratch("plugin-entries");
  std::string source = scratch.path();
  source.pop_back();
  snprintf(Context.SourceFolder, sizeof Context.SourceFolder, "%s", source.c_str());
  BrowserList = {BrowserRecord{"C:\\A\\", BrowserFF, {"C:\\A\\plugins\\", "C:\\A\\browser\\Plugins\\"}},
                 BrowserRecord{"C:\\B\\", BrowserDefault, {"C:\\B\\Plugins\\"}}};
  const std::string files = "[disks]\r\n1=DISK1\r\n[plugins]\r\n1=1: npvelox.dll\r\n";
  {
    LogCapture log(scratch, "[directories]\r\napp=App\r\n" + files);
    const SetupPlan plan = ReadInstallPlan();
    ASSERT_EQ(DirectoryResult::Ok, plan.status.code);
    // app, the three fixed folders and the three plug-in folders make seven, so the plug-in
    // folders start at index 4.
    ASSERT_EQ(7u, plan.directories.size());
    const char* const folders[] = {"C:\\A\\plugins\\", "C:\\A\\browser\\Plugins\\", "C:\\B\\Plugins\\"};
    for (int i = 0; i < 3; ++i) {
      const DirectoryEntry& entry = plan.directories[4 + i];
      EXPECT_STREQ(folders[i], entry.path);
      EXPECT_STREQ(folders[i], entry.givenPath);
      EXPECT_STREQ("plugins", entry.name);
      EXPECT_TRUE(entry.inUse);
      EXPECT_EQ(PluginFolder, entry.origin);
      // The script has no [app] section, so the disk's records begin with the plug-in ones, one
      // for each folder from the single [plugins] line.
      const FileRecord& record = plan.disks[0].records[i];
      EXPECT_EQ(scratch / "npvelox.dll", record.sourcePattern);
      EXPECT_EQ(4 + i, record.directoryIndex);
      EXPECT_EQ(PluginFolder, record.origin);
    }
    EXPECT_TRUE(log.Lines().empty());
  }
  {
    // 96 script directories and the three fixed ones leave one slot.
    std::string directories = "[directories]\r\n";
    for (int n = 1; n <= 96; ++n) directories += "d" + std::to_string(n) + "=D" + std::to_string(n) + "\r\n";
    LogCapture log(scratch, directories + files);
    const SetupPlan plan = ReadInstallPlan();
    ASSERT_EQ(DirectoryResult::Ok, plan.status.code);
    ASSERT_EQ(static_cast<size_t>(kDirectorySlots), plan.directories.size());
    EXPECT_STREQ("C:\\A\\plugins\\", plan.directories[99].path);
    const std::vector<std::string> expected = {
        "Directory table is full; plug-in folder left out: C:\\A\\browser\\Plugins\\",
        "Directory table is full; plug-in folder left out: C:\\B\\Plugins\\"};
    EXPECT_EQ(expected, log.Lines());
  }
}

}  // namespace

// A browser program in the Windows folder would have the whole system folder
// searched and the plug-in put there.
TEST(PluginFolderTest, NoneInTheWindowsFolder) {
  ScratchFolder scratch("plugin-windows");
  // System32 holds two folders that would match, so its empty list below can only come from the
  // Windows check. WindowsApps begins with the same letters but is another folder, which a plain
  // prefix comparison would wrongly leave out.
  MakeTree(scratch.path(), {"Windows\\System32\\Plugins\\", "Windows\\System32\\deep\\plugins\\",
                            "WindowsApps\\Web\\", "Firefox\\plugins\\"});
  CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, (scratch / "Windows").c_str());
  LogCapture log(scratch);
  // The stale entry must go here too; if a refused browser kept it, EnsurePluginFolders would
  // still have a folder to make.
  BrowserList = {BrowserRecord{scratch / "Windows\\System32\\", BrowserDefault, {"stale\\"}},
                 BrowserRecord{scratch / "Firefox\\", BrowserFF, {}},
                 BrowserRecord{scratch / "WINDOWS\\", BrowserUnknown, {}},
                 BrowserRecord{scratch / "WindowsApps\\Web\\", BrowserDefault, {}}};
  DerivePluginFolders(BrowserList);
  EXPECT_TRUE(BrowserList[0].pluginFolders.empty());
  EXPECT_EQ(std::vector<std::string>{scratch / "Firefox\\plugins\\"}, BrowserList[1].pluginFolders);
  EXPECT_TRUE(BrowserList[2].pluginFolders.empty());
  EXPECT_EQ(std::vector<std::string>{scratch / "WindowsApps\\Web\\Plugins\\"}, BrowserList[3].pluginFolders);
  const std::vector<std::string> expected = {
      "Browser folder " + scratch / "Windows\\System32\\" + " lies in the Windows folder: no plug-in folder there",
      "Browser folder " + scratch / "WINDOWS\\" + " lies in the Windows folder: no plug-in folder there"};
  EXPECT_EQ(expected, log.Lines());
  EnsurePluginFolders();
  EXPECT_FALSE(PathExists(scratch / "Windows\\Plugins"));
}

// Other spellings of a folder in the Windows folder, and of any folder: a "\\?\",
// "\\.\" or UNC name is refused outright, a short or dotted one is compared as the
// file system finally names it.
TEST(PluginFolderTest, NoSpellingOfTheWindowsFolderGetsOne) {
  ScratchFolder scratch("plugin-spellings");
  MakeTree(scratch.path(), {"Windows\\inf\\", "Firefox\\plugins\\"});
  CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, (scratch / "Windows").c_str());
  LogCapture log(scratch);
  // The first four are refused by their form alone, even the two that name Firefox, which lies
  // outside the Windows folder. The fifth is a plain drive path that becomes Windows\inf once the
  // .. is resolved, so only the comparison can catch it.
  const std::string spellings[] = {"\\\\?\\" + scratch / "Windows\\inf\\", "\\\\.\\" + scratch / "Windows\\inf\\",
                                   "\\\\localhost\\C$\\velox-tests\\plugin-spellings\\Firefox\\",
                                   "\\\\?\\" + scratch / "Firefox\\", scratch / "Firefox\\..\\Windows\\inf\\"};
  BrowserList.clear();
  for (const std::string& folder : spellings) BrowserList.push_back(BrowserRecord{folder, BrowserFF, {}});
  DerivePluginFolders(BrowserList);
  for (const BrowserRecord& record : BrowserList) {
    // front() would be wrong on an empty list, but gtest evaluates the streamed message only when
    // the check fails, and then the list has an entry.
    EXPECT_TRUE(record.pluginFolders.empty()) << record.folder << " " << record.pluginFolders.front();
  }
  std::vector<std::string> lines = log.Lines();
  // One line for each browser, in the order of the list; the first and the last are compared, one
  // for each of the two reasons.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Browser folder " + spellings[0] + " is not a local path with a drive: no plug-in folder there",
            lines[0]);
  EXPECT_EQ("Browser folder " + spellings[4] + " lies in the Windows folder: no plug-in folder there", lines[4]);
  EnsurePluginFolders();
  EXPECT_FALSE(PathExists(scratch / "Windows\\inf\\Plugins"));
}

// The fresh prefix's own web-link handler lives in the system folder.
TEST(PluginFolderTest, TheSystemsWebLinkHandlerGetsNoPluginFolder) {
  ScratchFolder scratch("plugin-handler");
  CopyText(Context.WindowsFolder, sizeof Context.WindowsFolder, WindowsFolder().c_str());
  char system[MAX_PATH] = "";
  GetSystemDirectoryA(system, sizeof system);
  const std::string program = std::string(system) + "\\winebrowser.exe";
  // winebrowser.exe comes with Wine; where it is absent the test is skipped.
  if (!PathExists(program)) GTEST_SKIP() << "no " << program;
  SetCurrentDirectoryA(scratch.path().c_str());
  {
    LogCapture log(scratch);
    RegistryFixture registry;
    // Points .htm at a type that is not registered, so that it leads to no program and the http
    // command has to supply one.
    registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.htm", nullptr, "VeloxTestNoSuchType");
    registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\http\\shell\\open\\command", nullptr,
                       "\"" + program + "\" \"%1\"");
    const std::string appPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    // With these two App Paths entries emptied they add no browser of their own, which leaves the
    // http handler as the only one to find: hence the exact count of 1 below.
    registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "IEXPLORE.EXE", nullptr, "");
    registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "chrome.exe", nullptr, "");
    const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
    DialogState noWindow;
    DialogView boxes(nullptr, noWindow);
    DiscoverBrowsersIn({}, plan, boxes);
    ASSERT_EQ(1u, BrowserList.size());
    EXPECT_EQ(0, _stricmp((std::string(system) + "\\").c_str(), BrowserList[0].folder.c_str()));
    EXPECT_TRUE(BrowserList[0].pluginFolders.empty());
    std::vector<std::string> lines = log.Lines();
    // Counts the refusal instead of comparing the whole log, so other lines written during
    // discovery do not matter.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("lies in the Windows folder: no plug-in folder there") != std::string::npos;
              }));
  }
}
