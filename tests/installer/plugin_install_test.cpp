/*
 * Runs the built setup.exe from a made-up medium against fake browser folders and checks what it
 * leaves on disk and in its log. The test first builds the browser tree, the medium with its
 * setup.inf and the registry entries that lead to the browsers. It then notes the state that the
 * clean-up depends on, starts the installer and works its dialog. Once the process has ended, it
 * compares the copied files and the order of the log lines about plug-in folders.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "browser_fixtures.h"
#include "browsers.h"
#include "resource.h"
#include "support.h"
#include "ui_driver.h"
#include "wait.h"

namespace {

const char kTitle[] = "Velox Plug-in Install Test";
const char kPluginContent[] = "plug-in library stand-in";

// The program-files search of the installer also finds the browsers of the test
// prefix itself; what the install puts into their plug-in folders is removed again.
class ProgramFilesPlugins {
 public:
  // Must run before the installer starts, because it notes which folders and files are already
  // there. A browser folder that does not exist gets no entry, so the destructor does not touch
  // it.
  ProgramFilesPlugins() {
    char root[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, root);
    std::vector<std::string> roots = {root};
    // A 32-bit installer on 64-bit Windows searches the 64-bit folder as well.
    if (RunsOnWow64()) roots.push_back(NativeProgramFolder());
    for (const std::string& programs : roots) {
      for (const char* browser : {"Internet Explorer", "Mozilla Firefox", "Google\\Chrome\\Application", "Opera",
                                  "Safari"}) {
        std::string folder = programs + "\\" + browser;
        if (PathExists(folder)) places_.push_back({folder + "\\Plugins", PathExists(folder + "\\Plugins"),
                                                    PathExists(folder + "\\Plugins\\npvelox.dll")});
      }
    }
  }
  // Undoes only what was missing before. A Plugins folder that was not there goes with its whole
  // content; in one that was there, npvelox.dll alone is deleted, and a file that was already
  // present is not deleted.
  ~ProgramFilesPlugins() {
    for (const Place& place : places_) {
      if (!place.folderExisted) {
        RemoveTree(place.folder);
      } else if (!place.fileExisted) {
        DeleteFileA((place.folder + "\\npvelox.dll").c_str());
      }
    }
  }
  ProgramFilesPlugins(const ProgramFilesPlugins&) = delete;
  ProgramFilesPlugins& operator=(const ProgramFilesPlugins&) = delete;

 private:
  struct Place {
    std::string folder;
    bool folderExisted;
    bool fileExisted;
  };
  std::vector<Place> places_;
};

// An install driven through the dialog on a machine with a browser from each
// registry source: every plug-in folder is made when missing and receives the
// files of [plugins].
TEST(PluginInstallTest, PluginFilesReachEveryPluginFolder) {
  ScratchFolder scratch("plugin-install");
  const std::string media = scratch / "media\\";
  const std::string target = scratch / "target";
  const std::string browsers = scratch / "browsers\\";
  MakeTree(browsers, {"Default Web\\web.exe", "Firefox\\firefox.exe", "Firefox\\plugins\\", "Firefox\\browser\\",
                      "IE\\iexplore.exe", "Chrome\\chrome.exe"});
  // CopyFileA does not create folders, so the medium's folder has to exist first.
  MakeFolders(media);
  CopyFileA(SETUP_EXE, (media + "setup.exe").c_str(), FALSE);
  WriteFile(media + "npvelox.dll", kPluginContent);
  WriteFile(media + "readme.txt", "read me");
  // The title is what the dialog is later found by, and the debuglog path must lead to the same
  // file as scratch / "install.log", which is read back below.
  WriteFile(media + "setup.inf", std::string("[program]\r\ntitle=") + kTitle +
                                     "\r\ndebuglog=..\\velox-tests\\plugin-install\\install.log"
                                     "\r\n[directories]\r\napp=VeloxPluginTest\r\n[disks]\r\n1=DISK1\r\n"
                                     "[app]\r\n1=1: readme.txt\r\n[plugins]\r\n1=1: npvelox.dll\r\n");

  RegistryFixture registry;
  // The default browser is found in two steps: .htm names a class, and the open command of that
  // class names the program. The path is quoted because the folder name contains a space.
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\.htm", nullptr, "VeloxTestInstallPage");
  registry.SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\VeloxTestInstallPage\\shell\\open\\command", nullptr,
                     "\"" + browsers + "Default Web\\web.exe\" \"%1\"");
  // InstallLocation holds the browser's folder, while the App Paths entries below hold the full
  // path of the program. KEY_WOW64_32KEY puts the entry into the 32-bit view of the registry.
  registry.SetString(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mozilla Firefox velox-install-test",
                     "InstallLocation", browsers + "Firefox", KEY_WOW64_32KEY);
  const std::string appPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "IEXPLORE.EXE", nullptr, browsers + "IE\\iexplore.exe");
  registry.SetString(HKEY_LOCAL_MACHINE, appPaths + "chrome.exe", nullptr, browsers + "Chrome\\chrome.exe");
  // Declared after the registry fixture and the scratch folder, so it is destroyed before them.
  ProgramFilesPlugins elsewhere;
  const char kProductKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQ on the Web BRISK";
  HKEY productKey;
  // Only the key's existence matters here: it decides whether the key may be deleted at the end.
  // The handle is valid, and closed, only when the open succeeds.
  bool productKeyExisted = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &productKey) == ERROR_SUCCESS;
  if (productKeyExisted) RegCloseKey(productKey);

  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(ui::StartProcess("\"" + media + "setup.exe\"", media.c_str(), &process));
  // #32770 is the window class of Windows dialogs; the process id and the title narrow the search
  // to this installer's window.
  HWND dialog = ui::WaitForTopLevelWindow(process.dwProcessId, "#32770", kTitle, 30000);
  ASSERT_NE(nullptr, dialog);
  ui::SetEditText(dialog, IDC_TARGET_FOLDER, target.c_str());
  ui::PressButton(dialog, IDOK);

  // The order counts: the expected log lines below pick these folders by index.
  const std::vector<std::string> pluginFolders = {
      browsers + "Default Web\\Plugins\\", browsers + "Firefox\\plugins\\", browsers + "Firefox\\browser\\Plugins\\",
      browsers + "IE\\Plugins\\", browsers + "Chrome\\Plugins\\"};
  // The copy is complete when the dialog offers Finish.
  bool finished = WaitUntil([&] { return ui::GetControlText(dialog, IDCANCEL) == "Finish"; });
  // When Finish never appears, the status line is printed with the failure and the button is not
  // pressed.
  EXPECT_TRUE(finished) << ui::GetControlText(dialog, IDC_STATUS_LINE);
  if (finished) ui::PressButton(dialog, IDCANCEL);
  // Starts at 1 so that a code that was never filled in does not pass the check for 0.
  DWORD exitCode = 1;
  EXPECT_TRUE(ui::WaitForExit(process.hProcess, 30000, &exitCode));
  EXPECT_EQ(0u, exitCode);
  // Without effect on a process that has already exited; one that hangs is ended here, so it does
  // not outlive the test.
  TerminateProcess(process.hProcess, 255);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_EQ("read me", ReadFile(target + "\\readme.txt"));
  for (const std::string& folder : pluginFolders) {
    EXPECT_EQ(kPluginContent, ReadFile(folder + "npvelox.dll")) << folder;
  }

  // The lines about the fixture's folders, in order.
  std::vector<std::string> lines;
  std::string log = ReadFile(scratch / "install.log");
  // Takes the text between line ends; end + 2 steps over the CR and LF. A last piece without a
  // line end is not looked at.
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = log.substr(start, end - start);
    // The first nine characters of a line are cut off before comparing, so a line must be longer
    // than that. Lines without the fixture's path are dropped, among them those about browsers in
    // the program-files folders.
    if (line.size() <= 9 || line.find(browsers) == std::string::npos) continue;
    line = line.substr(9);
    // Failures are collected too, so a folder that could not be made shows up as a difference in
    // the comparison. The break keeps a line that matches two marks from being added twice.
    for (const char* mark : {"Plugin folder: ", " is not a valid folder", "Successfully made folder: ",
                             "Failed to make folder: "}) {
      if (line.find(mark) != std::string::npos) {
        lines.push_back(line);
        break;
      }
    }
  }
  auto made = [](const std::string& folder) {
    return std::vector<std::string>{folder + " is not a valid folder or does not exist. Trying to make it...",
                                    "Successfully made folder: " + folder};
  };
  // Thirteen lines in all: one for each of the five folders, and two more for each of the four
  // that had to be made.
  std::vector<std::string> expected = {"Plugin folder: " + pluginFolders[0] + " {Browser=Default}"};
  for (const std::string& line : made(pluginFolders[0])) expected.push_back(line);
  expected.push_back("Plugin folder: " + pluginFolders[1] + " {Browser=FF}");
  expected.push_back("Plugin folder: " + pluginFolders[2] + " {Browser=FF}");
  for (const std::string& line : made(pluginFolders[2])) expected.push_back(line);
  expected.push_back("Plugin folder: " + pluginFolders[3] + " {Browser=IE}");
  for (const std::string& line : made(pluginFolders[3])) expected.push_back(line);
  expected.push_back("Plugin folder: " + pluginFolders[4] + " {Browser=Chrome}");
  for (const std::string& line : made(pluginFolders[4])) expected.push_back(line);
  // Comparing the whole lists also catches extra, missing and reordered lines.
  EXPECT_EQ(expected, lines);

  if (!productKeyExisted) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey);
}

}  // namespace
