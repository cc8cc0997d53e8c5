/*
 * Checks browser discovery from its small rules up to whole runs: how a command line yields a
 * path, how reports merge by folder, how signatures are searched for, and how registry and folder
 * search feed one list. Results arrive in the global BrowserList and the install log, whose order
 * counts too. A test clears the list itself before calling AddBrowser, SearchProgramFolder or
 * FindBrowserFolders; those that run the discovery do not. LogCapture comes before ReadScriptPlan,
 * since it sets the script path. Discovery also uses the current directory, so those tests move to
 * their scratch folder first.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "browser_fixtures.h"
#include "browsers.h"
#include "dialog_state.h"
#include "dialog_view.h"
#include "paths.h"
#include "remove_tree.h"
#include "support.h"
#include "ui_driver.h"

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kAppPathsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

struct Expected {
  std::string folder;
  BrowserKind kind;
};

void ExpectBrowsers(const std::vector<Expected>& expected) {
  ASSERT_EQ(expected.size(), BrowserList.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].folder, BrowserList[i].folder) << "record " << i;
    EXPECT_EQ(expected[i].kind, BrowserList[i].kind) << "record " << i;
  }
}

std::string Upper(std::string text) {
  CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// One backslash is added only where the path does not end in one: "C:" becomes "C:\", a double
// backslash at the end is left alone, and an empty path stays empty instead of turning into the
// root "\".
TEST(BrowserRulesTest, FolderWithBackslash) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {{"C:\\a", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"C:\\a\\\\", "C:\\a\\\\"}, {"C:", "C:\\"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, WithBackslash(c.path)) << c.path;
}

// Leading blanks and quotes are skipped and the rest is cut after the first ".exe", even inside a
// folder name: "C:\Web\web.exe.bak\other.exe %1" gives "C:\Web\web.exe". Without ".exe" the text
// is kept whole, arguments included.
TEST(BrowserRulesTest, DefaultBrowserFromHandlerCommand) {
  // 3 + 250 + 1 = 254 characters: with "web.exe" the path has 261, and with twenty more letters
  // 274, both over the 259 that MAX_PATH leaves beside the terminator.
  std::string longFolder = "C:\\" + std::string(250, 'f') + "\\";
  const struct {
    std::string command;
    std::string expected;
  } cases[] = {
      {"\"C:\\Program Files\\Web\\web.exe\" -osint -url \"%1\"", "C:\\Program Files\\Web\\web.exe"},
      {" \t\r\n\"\"C:\\Web\\WEB.EXE\"", "C:\\Web\\WEB.EXE"},
      {"C:\\Web\\web.exe.bak\\other.exe %1", "C:\\Web\\web.exe"},
      {"C:\\Web\\launch %1", "C:\\Web\\launch %1"},
      {" \" \"", ""},
      {"", ""},
      // Too long for the path buffer: cut at ".exe" when that fits, else nothing.
      {"\"C:\\Web\\web.exe\" " + std::string(400, 'x'), "C:\\Web\\web.exe"},
      {longFolder + "web.exe", ""},
      {longFolder + std::string(20, 'x'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, DefaultBrowserFromCommand(c.command.c_str())) << c.command;
}

// With true as the last argument the part after the final backslash is dropped as a file name;
// with false the path is the folder itself. Folders are compared without regard to case and keep
// their first spelling: "C:\Web\web.exe", "c:\WEB" and "C:\web\other.exe" make the one record
// "C:\Web\", whose kind goes from BrowserDefault to BrowserFF and then stays.
TEST(BrowserRulesTest, AddBrowserMergesReportsByFolder) {
  BrowserList.clear();
  AddBrowser("", BrowserFF, false);
  AddBrowser("web.exe", BrowserIE, true);  // no folder to install into
  EXPECT_TRUE(BrowserList.empty());

  AddBrowser("C:\\Web\\web.exe", BrowserDefault, true);
  AddBrowser("c:\\WEB", BrowserFF, false);                // same folder: the default takes the kind
  AddBrowser("C:\\web\\other.exe", BrowserIE, true);      // a specific kind is never replaced
  AddBrowser("C:\\Fox\\", BrowserFF, false);
  AddBrowser("C:\\FOX\\fox.exe", BrowserIE, true);
  AddBrowser("C:\\Plain\\plain.exe", BrowserDefault, true);
  AddBrowser("C:\\Plain\\again.exe", BrowserDefault, true);
  AddBrowser("\"C:\\Quoted\\q.exe\"", BrowserChrome, true);  // quotes are kept as read
  AddBrowser("C:\\PROGRA~1\\Fox\\", BrowserFF, false);     // another spelling is another folder
  AddBrowser("\\\\server\\share\\web.exe", BrowserSafari, true);
  // A folder of 259 characters has no room for its backslash.
  AddBrowser(("C:\\" + std::string(256, 'x')).c_str(), BrowserFF, false);
  ExpectBrowsers({{"C:\\Web\\", BrowserFF},
                  {"C:\\Fox\\", BrowserFF},
                  {"C:\\Plain\\", BrowserDefault},
                  {"\"C:\\Quoted\\", BrowserChrome},
                  {"C:\\PROGRA~1\\Fox\\", BrowserFF},
                  {"\\\\server\\share\\", BrowserSafari}});
}

TEST(BrowserRulesTest, KindNames) {
  const char* const names[] = {"Default", "IE", "FF", "Chrome", "Opera", "Safari", "Unknown"};
  for (int kind = 0; kind < 7; ++kind) EXPECT_STREQ(names[kind], BrowserKindName(static_cast<BrowserKind>(kind)));
}

// One program-files tree with a browser of every built-in signature, folders the
// signatures must not enter, and the script's own signatures.
const std::vector<std::string> kProgramFiles = {
    "Mozilla Firefox\\firefox.exe",
    "Mozilla Firefox\\plugins\\",
    "Mozilla Firefox\\browser\\",
    "Internet Explorer\\iexplore.exe",
    "Safari\\Safari.exe",
    "Google\\Chrome\\Application\\chrome.exe",
    "Opera\\opera.exe",
    "Tools\\Opera\\opera.exe",  // below a folder no signature matches
    "Nav Suite\\bin\\navigator.exe",
    "Misc\\weird.exe",
    "Never\\never.exe",
};
// Key 1 has no comma, key 3 begins with one (pattern "**"), key 5 follows a gap.
const char kBrowsersSection[] =
    "[Browsers]\r\n1=Vendor\r\n2=  Nav,navigator.exe  \r\n3=,weird.exe\r\n5=Never,never.exe\r\n";

// Records come in the order of the signatures, built-in ones first and the script's after them,
// not in the order of the folders on disk. The expected list has no entry for "Vendor" or "Never":
// the first names no executable, and the numbering of the script's signatures ends at the missing
// key 4.
TEST(BrowserSearchTest, SignaturesFindBrowsersBelowTheRoots) {
  ScratchFolder scratch("browsers-search");
  std::string root = scratch / "Program Files";
  std::string rootX86 = scratch / "Program Files (x86)\\";
  MakeTree(root + "\\", kProgramFiles);
  // A portable Firefox: its launcher, and the real program deeper down.
  MakeTree(rootX86, {"FirefoxPortable\\FirefoxPortable.exe", "FirefoxPortable\\App\\Firefox\\firefox.exe"});
  LogCapture log(scratch, kBrowsersSection);

  BrowserList.clear();
  char buffer[MAX_PATH];
  // The folder is passed in a writable buffer of MAX_PATH because SearchProgramFolder adds the
  // missing backslash in place, as the check after the call shows.
  snprintf(buffer, sizeof buffer, "%s", root.c_str());
  const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
  SearchProgramFolder(buffer, plan);
  EXPECT_EQ(root + "\\", buffer);
  snprintf(buffer, sizeof buffer, "%s", rootX86.c_str());
  SearchProgramFolder(buffer, plan);
  root += "\\";

  ExpectBrowsers({{root + "Mozilla Firefox\\", BrowserFF},
                  {root + "Internet Explorer\\", BrowserIE},
                  {root + "Safari\\", BrowserSafari},
                  {root + "Google\\Chrome\\Application\\", BrowserChrome},
                  {root + "Opera\\", BrowserOpera},
                  {root + "Nav Suite\\bin\\", BrowserUnknown},
                  {root + "Misc\\", BrowserUnknown},
                  {rootX86 + "FirefoxPortable\\App\\Firefox\\", BrowserFF},
                  {rootX86 + "FirefoxPortable\\", BrowserFF}});
  const std::vector<std::string> expectedLog = {
      "** Found browser app \"firefox.exe\" in '" + root + "Mozilla Firefox\\'",
      "** Found browser app \"iexplore.exe\" in '" + root + "Internet Explorer\\'",
      "** Found browser app \"Safari.exe\" in '" + root + "Safari\\'",
      "** Found browser app \"chrome.exe\" in '" + root + "Google\\Chrome\\Application\\'",
      "** Found browser app \"opera.exe\" in '" + root + "Opera\\'",
      "** Found browser app \"navigator.exe\" in '" + root + "Nav Suite\\bin\\'",
      "** Found browser app \"weird.exe\" in '" + root + "Misc\\'",
      "** Found browser app \"firefox.exe\" in '" + rootX86 + "FirefoxPortable\\App\\Firefox\\'",
      "** Found browser app \"FirefoxPortable.exe\" in '" + rootX86 + "FirefoxPortable\\'",
  };
  EXPECT_EQ(expectedLog, log.Lines());
}

TEST(BrowserSearchTest, TheSameRootTwiceAddsNothingTwice) {
  ScratchFolder scratch("browsers-same-root");
  MakeTree(scratch.path(), {"Opera\\opera.exe", "Google\\chrome.exe"});
  LogCapture log(scratch);
  BrowserList.clear();
  for (int pass = 0; pass < 2; ++pass) {
    char buffer[MAX_PATH];
    snprintf(buffer, sizeof buffer, "%s", scratch.path().c_str());
    const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
    SearchProgramFolder(buffer, plan);
  }
  // Two folders on two passes give four log lines but two records, since the second pass merges
  // into the records of the first. Chrome stands before Opera because its signature is tried
  // first.
  ExpectBrowsers({{scratch / "Google\\", BrowserChrome}, {scratch / "Opera\\", BrowserOpera}});
  EXPECT_EQ(4u, log.Lines().size());  // every find is still logged
}

TEST(BrowserSearchTest, AFolderLinkLoopIsTestedButNotEntered) {
  ScratchFolder scratch("browsers-loop");
  MakeTree(scratch.path(), {"Firefox\\sub\\deeper\\firefox.exe"});
  if (!MakeFolderLink(scratch / "Firefox\\sub\\", "up", "..")) GTEST_SKIP() << "no folder links in this system";
  std::string root = scratch.path();
  LogCapture log(scratch);
  BrowserList.clear();
  FindBrowserFolders(root, "*Firefox*", "firefox.exe", BrowserFF);
  RemoveFolderLink(scratch / "Firefox\\sub\\", "up");
  ExpectBrowsers({{root + "Firefox\\sub\\deeper\\", BrowserFF}});
  EXPECT_EQ(1u, log.Lines().size());
}

// Paths of more than 259 characters are passed over rather than cut into other
// paths: the executable that lies too deep is not reported.
TEST(BrowserSearchTest, PathsTooLongForTheBufferArePassedOver) {
  ScratchFolder scratch("browsers-long");
  std::string root = scratch.path();
  // Adding "level\" six characters at a time stops the folder between 240 and 245 characters,
  // short enough to be made by the ordinary call.
  std::string folder = root + "Firefox\\";
  while (folder.size() < 240) folder += "level\\";
  // The folder fits; the folder with the executable's name does not.
  std::wstring wide(folder.begin(), folder.end());
  SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  ASSERT_TRUE(PathExists(folder));
  // The name makes up for the folder's length, so the full path has 274 characters every time: a
  // folder of 240 gets 30 letters and ".exe".
  std::string longName = std::string(270 - folder.size(), 'f') + ".exe";
  // The "\\?\" prefix lets the wide file calls go beyond MAX_PATH, both for making this file and
  // for deleting it at the end.
  std::wstring longPath = L"\\\\?\\" + wide + std::wstring(longName.begin(), longName.end());
  HANDLE file = CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  // Lies above the deep file and matches the same pattern, so its record shows that the search
  // goes on where it passes over a path.
  WriteFile(root + "Firefox\\level\\firefox.exe", "MZ");
  LogCapture log(scratch);

  BrowserList.clear();
  FindBrowserFolders(root, "*Firefox*", "*.exe", BrowserFF);
  ExpectBrowsers({{root + "Firefox\\level\\", BrowserFF}});
  EXPECT_EQ(1u, log.Lines().size());
  DeleteFileW(longPath.c_str());
}

// The whole discovery on a fixture machine: the web-page association names the
// Firefox that the uninstall entries report too, two entries share one location,
// Chrome's App Paths entry spells its folder in capitals, and both roots are the
// same folder.
TEST(BrowserDiscoveryTest, FiveSourcesInOrder) {
  ScratchFolder scratch("browsers-discovery");
  std::string root = scratch / "Program Files\\";
  std::string elsewhere = scratch / "Elsewhere\\";
  MakeTree(root, kProgramFiles);
  MakeTree(root, {"Mozilla Firefox\\extensions\\helper\\plugins\\"});
  MakeTree(elsewhere, {"Nightly\\firefox.exe"});
  // A file of this name that already exists must serve as the probe and survive; its text is
  // compared at the end.
  WriteFile(scratch / "blank.htm", "kept");
  SetCurrentDirectoryA(scratch.path().c_str());  // the discovery probes here
  LogCapture log(scratch, kBrowsersSection);

  RegistryFixture registry;
  std::string firefox = root + "Mozilla Firefox\\firefox.exe";
  // The lookup goes from the extension to a type name and from there to the open command, so both
  // keys are needed.
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.htm", nullptr, "VeloxTestPage");
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\VeloxTestPage\\shell\\open\\command", nullptr,
                     "\"" + firefox + "\" -url \"%1\"");
  std::string uninstall = kUninstallKey;
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Mozilla Firefox 99.0 (x86 en-GB) velox-test",
                     "InstallLocation", root + "Mozilla Firefox", KEY_WOW64_32KEY);
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Mozilla Firefox ESR velox-test", "InstallLocation",
                     root + "Mozilla Firefox\\", KEY_WOW64_32KEY);
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "mozilla firefox Nightly velox-test", "InstallLocation",
                     elsewhere + "Nightly", KEY_WOW64_32KEY);
  // An entry without InstallLocation, and below it one for another program: neither leaves a
  // record or a log line.
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Mozilla Firefox broken velox-test", "DisplayName", "x",
                     KEY_WOW64_32KEY);
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Other velox-test", "InstallLocation", elsewhere,
                     KEY_WOW64_32KEY);
  std::string appPaths = kAppPathsKey;
  registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "IEXPLORE.EXE", nullptr, root + "Internet Explorer\\iexplore.exe");
  // This spelling is reported before the folder search comes to the same folder, so the record
  // keeps the capitals while the log lines of the search show the name on disk.
  std::string chrome = Upper(root) + "GOOGLE\\CHROME\\APPLICATION\\chrome.exe";
  registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "chrome.exe", nullptr, chrome);

  const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
  DialogState noWindow;
  DialogView boxes(nullptr, noWindow);
  // The same root twice stands for two program folders that coincide: finds are logged for both
  // passes, records are not doubled.
  DiscoverBrowsersIn({root, root}, plan, boxes);

  // Firefox comes first as the default browser and is given its kind by the uninstall entries.
  // Nightly, Internet Explorer and Chrome follow from the registry; the rest are new from the
  // folder search, in signature order.
  ExpectBrowsers({{root + "Mozilla Firefox\\", BrowserFF},
                  {elsewhere + "Nightly\\", BrowserFF},
                  {root + "Internet Explorer\\", BrowserIE},
                  {Upper(root) + "GOOGLE\\CHROME\\APPLICATION\\", BrowserChrome},
                  {root + "Safari\\", BrowserSafari},
                  {root + "Opera\\", BrowserOpera},
                  {root + "Nav Suite\\bin\\", BrowserUnknown},
                  {root + "Misc\\", BrowserUnknown}});
  // ExpectBrowsers cannot stop the test when its own size check fails, so the size is asserted
  // again before records are indexed.
  ASSERT_EQ(8u, BrowserList.size());
  // The plug-in folders: found ones in walk order, then browser\Plugins.
  const std::vector<std::string>& firefoxPlugins = BrowserList[0].pluginFolders;
  ASSERT_EQ(3u, firefoxPlugins.size());
  const std::vector<std::string> found = {root + "Mozilla Firefox\\plugins\\",
                                          root + "Mozilla Firefox\\extensions\\helper\\plugins\\"};
  // The order in which the file system lists the two folders is left open, so only the set is
  // compared; the three-argument form reads exactly two elements from the plug-in list.
  EXPECT_TRUE(std::is_permutation(found.begin(), found.end(), firefoxPlugins.begin()));
  // Added although the tree holds no such folder below "browser".
  EXPECT_EQ(root + "Mozilla Firefox\\browser\\Plugins\\", firefoxPlugins[2]);
  EXPECT_EQ(std::vector<std::string>{elsewhere + "Nightly\\Plugins\\"}, BrowserList[1].pluginFolders);
  EXPECT_EQ(std::vector<std::string>{root + "Misc\\Plugins\\"}, BrowserList[7].pluginFolders);
  EXPECT_EQ("kept", ReadFile(scratch / "blank.htm"));

  std::vector<std::string> expectedLog = {
      "The default Browser is at:" + firefox,
      // Uninstall entries come in descending order of their index.
      "Registry Info for FF is: " + elsewhere + "Nightly",
      "Registry Info for FF is: " + root + "Mozilla Firefox\\",
      "Registry Info for FF is: " + root + "Mozilla Firefox",
      "Registry Info for IE is: " + root + "Internet Explorer\\iexplore.exe",
      "Registry Info for Chrome is:" + chrome,
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* found : {"\"firefox.exe\" in '%sMozilla Firefox\\'", "\"iexplore.exe\" in '%sInternet Explorer\\'",
                              "\"Safari.exe\" in '%sSafari\\'", "\"chrome.exe\" in '%sGoogle\\Chrome\\Application\\'",
                              "\"opera.exe\" in '%sOpera\\'", "\"navigator.exe\" in '%sNav Suite\\bin\\'",
                              "\"weird.exe\" in '%sMisc\\'"}) {
      char line[1000];
      snprintf(line, sizeof line, found, root.c_str());
      expectedLog.push_back(std::string("** Found browser app ") + line);
    }
  }
  EXPECT_EQ(expectedLog, log.Lines());
}

// Without a web-page association the http handler names the default browser; the
// probe made for the lookup is gone afterwards.
TEST(BrowserDiscoveryTest, HttpHandlerWhenNoProgramOpensWebPages) {
  ScratchFolder scratch("browsers-handler");
  SetCurrentDirectoryA(scratch.path().c_str());  // the discovery probes here
  // The first case has a usable command, the second an empty one, which must leave the list empty
  // while the three log lines still appear.
  const struct {
    std::string command;
    std::string program;
  } cases[] = {
      {"  \"" + scratch.path() + "Web Browser\\WEB.EXE\" -nohome \"%1\"", scratch.path() + "Web Browser\\WEB.EXE"},
      {"", ""},
  };
  for (const auto& c : cases) {
    LogCapture log(scratch);
    RegistryFixture registry;
    // A type name with no key of its own makes the lookup by file type fail, so that the http
    // handler is asked.
    registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.htm", nullptr, "VeloxTestNoSuchType");
    registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\http\\shell\\open\\command", nullptr, c.command);
    // Empty values hide any Internet Explorer or Chrome that is installed on the test machine.
    registry.SetString(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey) + "IEXPLORE.EXE", nullptr, "");
    registry.SetString(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey) + "chrome.exe", nullptr, "");

    const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
    DialogState noWindow;
    DialogView boxes(nullptr, noWindow);
    DiscoverBrowsersIn({}, plan, boxes);

    if (c.program.empty()) {
      EXPECT_TRUE(BrowserList.empty()) << c.command;
    } else {
      ExpectBrowsers({{scratch / "Web Browser\\", BrowserDefault}});
      EXPECT_EQ(std::vector<std::string>{scratch / "Web Browser\\Plugins\\"}, BrowserList[0].pluginFolders);
    }
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(3u, lines.size()) << c.command;
    EXPECT_EQ("The default Browser is at:" + c.program, lines[0]);
    EXPECT_EQ("Registry Info for IE is: ", lines[1]);
    EXPECT_EQ("Registry Info for Chrome is:", lines[2]);
    EXPECT_FALSE(PathExists(scratch / "blank.htm"));
  }
}

// Registry values are read into 260 bytes: 259 characters fit, 260 count as missing.
TEST(BrowserDiscoveryTest, RegistryValuesLongerThanAPathCountAsMissing) {
  ScratchFolder scratch("browsers-long-values");
  SetCurrentDirectoryA(scratch.path().c_str());  // the discovery probes here
  LogCapture log(scratch);
  // 3 + 249 + 7 characters make 259, which with the terminator fills the 260 bytes; the other path
  // has one letter more.
  const std::string fits = "C:\\" + std::string(249, 'i') + "\\ie.exe";  // 259 characters
  const std::string tooLong = "C:\\" + std::string(250, 'c') + "\\ch.exe";
  RegistryFixture registry;
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.htm", nullptr, "VeloxTestNoSuchType");
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\http\\shell\\open\\command", nullptr, "");
  registry.SetString(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey) + "IEXPLORE.EXE", nullptr, fits);
  registry.SetString(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey) + "chrome.exe", nullptr, tooLong);
  registry.SetString(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Mozilla Firefox velox-long", "InstallLocation",
                     tooLong, KEY_WOW64_32KEY);

  const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
  DialogState noWindow;
  DialogView boxes(nullptr, noWindow);
  DiscoverBrowsersIn({}, plan, boxes);

  // Cutting the six characters of "ie.exe" leaves the folder with its backslash. Firefox has
  // neither a record nor a log line, while Chrome keeps its line with an empty value.
  ExpectBrowsers({{fits.substr(0, fits.size() - 6), BrowserIE}});
  const std::vector<std::string> expected = {"The default Browser is at:", "Registry Info for IE is: " + fits,
                                             "Registry Info for Chrome is:"};
  EXPECT_EQ(expected, log.Lines());
}

// A 32-bit installer on 64-bit Windows sees the 32-bit registry view and the
// 32-bit program files folder as its own; the 64-bit browsers are found in the
// other view and folder as well, merged with the rest by folder.
TEST(BrowserDiscoveryTest, On64BitWindowsThe64BitViewIsReadToo) {
#ifdef _WIN64
  EXPECT_FALSE(RunsOnWow64());
  GTEST_SKIP() << "a 64-bit installer's own view is the 64-bit one";
#else
  ASSERT_TRUE(RunsOnWow64()) << "the 32-bit tests run on a 64-bit system";
  ScratchFolder scratch("browsers-wow64");
  SetCurrentDirectoryA(scratch.path().c_str());  // the discovery probes here
  const std::string native = NativeProgramFolder();
  char shellRoot[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, shellRoot);
  ASSERT_FALSE(native.empty());
  ASSERT_NE(0, _stricmp(native.c_str(), shellRoot)) << native;
  const ProgramFolderRoots roots = DiscoveryProgramFolderRoots(true);
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(native, roots.back());

  // A 64-bit browser only the native program files folder holds.
  const std::string opera = native + "\\Velox Test Opera\\";
  // This is the real program files folder, so a copy left by a run that stopped early is removed
  // first.
  RemoveTree(opera);
  WriteProgram(opera + "opera.exe", IMAGE_FILE_MACHINE_AMD64);
  LogCapture log(scratch);
  RegistryFixture registry;
  const std::string uninstall = kUninstallKey;
  const std::string appPaths = kAppPathsKey;
  // One Firefox in each view at one folder, spelt in other capitals: one record.
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Mozilla Firefox 64 velox-wow64", "InstallLocation",
                     scratch / "Fox64", KEY_WOW64_64KEY);
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Mozilla Firefox 32 velox-wow64", "InstallLocation",
                     Upper(scratch / "Fox64"), KEY_WOW64_32KEY);
  registry.SetString(HKEY_LOCAL_MACHINE, uninstall + "Mozilla Firefox Nightly velox-wow64", "InstallLocation",
                     scratch / "Nightly64", KEY_WOW64_64KEY);
  // Wine shares App Paths between the views: both readings find it, one record.
  registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "IEXPLORE.EXE", nullptr, scratch / "IE64\\iexplore.exe",
                     KEY_WOW64_64KEY);

  const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
  DialogState noWindow;
  DialogView boxes(nullptr, noWindow);
  // Reads the real machine's own folders and registry too, so other browsers may be in the list;
  // the checks below look for single records and lines instead of comparing everything.
  DiscoverBrowsers(plan, boxes);
  RemoveTree(opera);

  // Counts without regard to case, whereas kindOf wants the exact spelling: together they show
  // that there is one record and whose spelling it kept.
  auto records = [](const std::string& folder) {
    return std::count_if(BrowserList.begin(), BrowserList.end(),
                         [&](const BrowserRecord& record) { return _stricmp(record.folder.c_str(), folder.c_str()) == 0; });
  };
  auto kindOf = [](const std::string& folder) {
    for (const BrowserRecord& record : BrowserList) {
      if (record.folder == folder) return static_cast<int>(record.kind);
    }
    return -1;
  };
  // The capitals come from the 32-bit entry, so the installer's own view is read before the 64-bit
  // one.
  EXPECT_EQ(BrowserFF, kindOf(Upper(scratch / "Fox64\\")));
  EXPECT_EQ(1, records(scratch / "Fox64\\"));
  EXPECT_EQ(BrowserFF, kindOf(scratch / "Nightly64\\"));
  EXPECT_EQ(BrowserIE, kindOf(scratch / "IE64\\"));
  EXPECT_EQ(1, records(scratch / "IE64\\"));
  EXPECT_EQ(BrowserOpera, kindOf(opera));
  for (const BrowserRecord& record : BrowserList) {
    if (record.folder == opera) {
      EXPECT_EQ(IMAGE_FILE_MACHINE_AMD64, record.machine);
    }
  }
  std::vector<std::string> lines = log.Lines();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   "Registry Info for IE (64-bit view) is: " + scratch / "IE64\\iexplore.exe"));
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Registry Info for FF is: " + scratch / "Nightly64"));
#endif
}

// A "blank.htm" that can be neither found nor made: the user is told, and the
// http handler answers.
TEST(BrowserDiscoveryTest, ProbeThatCannotBeMadeIsReported) {
  ScratchFolder scratch("browsers-probe");
  // The link leads to a name that does not exist, so "blank.htm" can neither be opened nor created
  // while it stands there.
  if (!MakeFolderLink(scratch.path(), "blank.htm", "nowhere", false)) GTEST_SKIP() << "no links in this system";
  SetCurrentDirectoryA(scratch.path().c_str());  // the discovery probes here
  LogCapture log(scratch);
  RegistryFixture registry;
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\http\\shell\\open\\command", nullptr,
                     "C:\\Handler\\web.exe %1");

  // The box is answered with WM_COMMAND rather than a click, which other windows
  // on the same display can disturb; it is answered until discovery goes on.
  ui::MessageBoxInfo box;
  std::atomic<bool> done{false};
  // DiscoverBrowsersIn does not return while its message box is open, so a second thread has to
  // answer it. The short wait of 200 ms lets the loop notice `done` soon after discovery has
  // ended.
  std::thread user([&box, &done] {
    ui::MessageBoxInfo seen;
    while (!done) {
      if (!ui::WaitForMessageBox(GetCurrentProcessId(), 200, &seen)) continue;
      // Only the first box is kept for the checks, as the loop may meet the same box again before
      // it closes.
      if (box.window == nullptr) box = seen;
      // Posted, not sent, so this thread does not wait for the box to handle it; the pause gives
      // the box time to close before the next look.
      PostMessageA(seen.window, WM_COMMAND, IDOK, 0);
      Sleep(200);
    }
  });
  const SetupPlan plan = ReadScriptPlan(Context.SetupScriptPath);
  DialogState noWindow;
  DialogView boxes(nullptr, noWindow);
  DiscoverBrowsersIn({}, plan, boxes);
  done = true;
  // Joined before `box` is read, which the thread writes without a lock. Nothing between starting
  // and joining may return early, since destroying a thread that is still joinable ends the
  // program.
  user.join();
  RemoveFolderLink(scratch.path(), "blank.htm");

  EXPECT_EQ("Setup", box.caption);
  std::string folder = scratch.path();
  folder.pop_back();
  EXPECT_EQ("Setup cannot find or make 'blank.htm' in:\n\n" + folder, box.text);
  // The App Paths entries are not replaced in this test, so browsers of the machine may follow;
  // the handler's record must be the first.
  ASSERT_FALSE(BrowserList.empty());
  EXPECT_EQ("C:\\Handler\\", BrowserList[0].folder);
  EXPECT_EQ(BrowserDefault, BrowserList[0].kind);
}

}  // namespace
