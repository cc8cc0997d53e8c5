// An install over an installed product, run as deployment tools run it (setup.exe
// /S as a child, full exit codes): the upgrade into the installed folder, the
// repair, the refused downgrade, and products with identities of their own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine_lock.h"
#include "marker_window.h"
#include "paths.h"
#include "resource.h"
#include "startup.h"
#include "support.h"
#include "ui_driver.h"
#include "wait.h"

namespace {

const char kEntries[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kBuiltInKey[] = "KVQ on the Web BRISK";
// The folder the scripts propose; no test installs there on purpose.
const char kDefaultTarget[] = "C:\\velox-tests\\upgrade-default\\";

std::string EntryText(const std::string& product, const char* name) {
  char value[MAX_PATH] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, (kEntries + product).c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return "(none)";
  }
  return value;
}

bool EntryExists(const std::string& product) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kEntries + product).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
}

// A medium of one version in C:\velox-tests\upgrade-<name>\media: the launcher
// (its text names the version) and a readme into the script's folder; `program`
// adds [program] keys. Its log is install.log beside the medium.
class VersionMedium {
 public:
  // `lines`: further lines of [app], as "flags disk: name"; each name is made on the
  // medium with its own name as its text.
  VersionMedium(const std::string& name, const std::string& version, const std::string& program = "",
                const std::vector<std::string>& lines = {})
      : name_("upgrade-" + name), scratch_(name_) {
    MakeFolders(scratch_ / "media");
    EXPECT_TRUE(CopyFileA(SETUP_EXE, Media("setup.exe").c_str(), FALSE));
    std::string app = "[app]\r\n1=1: lnvelox.exe\r\n2=1: readme.txt\r\n";
    int number = 3;
    for (const std::string& line : lines) {
      app += std::to_string(number++) + "=" + line + "\r\n";
      const std::string file = line.substr(line.find(':') + 2);
      WriteFile(Media(file), file);
    }
    WriteFile(Media("setup.inf"), "[program]\r\ntitle=Velox Client Setup\r\nmain=Velox Client\r\nuninstall=yes\r\n" +
                                      (version.empty() ? std::string() : "version=" + version + "\r\n") + program +
                                      "debuglog=..\\velox-tests\\" + name_ + "\\install.log\r\n"
                                      "[directories]\r\napp=velox-tests\\upgrade-default\r\n[disks]\r\n1=DISK1\r\n" +
                                      app);
    WriteFile(Media("lnvelox.exe"), "launcher " + version);
    WriteFile(Media("readme.txt"), "notes");
  }

  std::string Media(const std::string& file) const { return scratch_ / ("media\\" + file); }
  std::string Path(const std::string& file = "") const { return scratch_ / file; }
  int Run(const std::string& arguments = "/S") const { return RunProgram(Media("setup.exe"), arguments, 60000); }
  std::vector<std::string> Log() const { return InstallLogMessages(ReadFile(Path("install.log"))); }

 private:
  std::string name_;
  ScratchFolder scratch_;
};

const char* const kProducts[] = {kBuiltInKey, "Velox.Alpha", "Velox.Beta"};

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    for (const char* product : kProducts) RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kEntries + std::string(product)).c_str());
    RemoveTree(kDefaultTarget);
  }
};

TEST_F(UpgradeTest, ANewerVersionGoesIntoTheInstalledFolderAndTheSameVersionPutsEverythingBack) {
  VersionMedium first("first", "1.9.0");
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);
  ASSERT_EQ(EntryText(kBuiltInKey, "InstallLocation"), installed);

  // 1.10.0 is newer than 1.9.0: /S without /DIR= takes the installed folder.
  VersionMedium second("second", "1.10.0");
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.10.0");
  EXPECT_FALSE(IsFolder(kDefaultTarget)) << "the upgrade went to the script's default folder";
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.10.0");
  EXPECT_EQ(EntryText(kBuiltInKey, "InstallLocation"), installed);
  EXPECT_TRUE(
      Contains(second.Log(), "Earlier install in " + installed + ": version 1.9.0, this one 1.10.0: an upgrade"));
  EXPECT_TRUE(Contains(second.Log(), "Target folder: " + installed));

  // The same version again repairs: what is missing or changed is put back.
  ASSERT_TRUE(DeleteFileA((installed + "readme.txt").c_str()));
  WriteFile(installed + "lnvelox.exe", "damaged");
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(ReadFile(installed + "readme.txt"), "notes");
  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.10.0");
  EXPECT_FALSE(IsFolder(kDefaultTarget));
  EXPECT_TRUE(Contains(second.Log(), "this one 1.10.0: a repair"));
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.10.0");
}

TEST_F(UpgradeTest, AnUpgradeIntoAnotherFolderRemovesTheEarlierInstallButNothingTheNewOneHolds) {
  // A file both versions put into the all-users application-data folder, with the
  // medium's time: the earlier record's entry for it looks unchanged.
  const std::string shared = CommonAppDataFolder() + "velox-upgrade-shared.txt";
  DeleteFileA(shared.c_str());
  const std::vector<std::string> lines = {"1: old.txt"};
  VersionMedium first("moved-first", "1.0.0", "", lines);
  WriteFile(first.Media("setup.inf"),
            ReadFile(first.Media("setup.inf")) + "[AllUsersAppData]\r\n1=1: velox-upgrade-shared.txt\r\n");
  WriteFile(first.Media("velox-upgrade-shared.txt"), "shared");
  const std::string earlier = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + earlier), 0);
  ASSERT_EQ(ReadFile(shared), "shared");

  VersionMedium second("moved-second", "1.1.0");
  WriteFile(second.Media("setup.inf"),
            ReadFile(second.Media("setup.inf")) + "[AllUsersAppData]\r\n1=1: velox-upgrade-shared.txt\r\n");
  CopyFileA(first.Media("velox-upgrade-shared.txt").c_str(), second.Media("velox-upgrade-shared.txt").c_str(), FALSE);
  const std::string moved = second.Path("Moved\\");
  EXPECT_EQ(second.Run("/S /DIR=" + moved), 0);

  EXPECT_EQ(ReadFile(moved + "lnvelox.exe"), "launcher 1.1.0");
  EXPECT_TRUE(PathExists(moved + "uninstall.exe"));
  EXPECT_FALSE(PathExists(earlier)) << "the earlier install stays in " << earlier;
  EXPECT_EQ(ReadFile(shared), "shared");
  EXPECT_EQ(EntryText(kBuiltInKey, "InstallLocation"), moved);
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.1.0");
  EXPECT_EQ(EntryText(kBuiltInKey, "UninstallString"), "\"" + moved + "uninstall.exe\" /UNINSTALL");
  const std::vector<std::string> log = second.Log();
  EXPECT_TRUE(Contains(log, "Removing the earlier install in " + earlier));
  EXPECT_TRUE(Contains(log, "Stays: " + shared + " belongs to the new install as well"));
  EXPECT_TRUE(Contains(log, "Exit code 0: installed completely"));

  // The one remaining install removes itself and the shared file.
  EXPECT_EQ(RunProgram(moved + "uninstall.exe", "/UNINSTALL /S", 60000), 0);
  EXPECT_FALSE(PathExists(shared));
  EXPECT_FALSE(EntryExists(kBuiltInKey));
  DeleteFileA(shared.c_str());
}

// The [Files] entries of the record in `folder`, in order.
std::vector<std::string> RecordedFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (int number = 1;; ++number) {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("Files", std::to_string(number).c_str(), "", value, sizeof value,
                             (folder + "desetup.inf").c_str());
    if (value[0] == '\0') break;
    files.push_back(value);
  }
  return files;
}

TEST_F(UpgradeTest, AnUpgradeRemovesWhatTheEarlierVersionLeftAndNoLongerListsUnlessItChanged) {
  VersionMedium first("leftover-first", "1.0.0", "", {"1: old.txt", "1: edited.txt", "1: optional.txt"});
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);
  WriteFile(installed + "edited.txt", "edited by the user");

  // optional.txt is still listed, as a component this version does not copy.
  VersionMedium second("leftover-second", "1.1.0", "", {"!1: optional.txt"});
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.1.0");
  EXPECT_FALSE(PathExists(installed + "old.txt"));
  EXPECT_EQ(ReadFile(installed + "edited.txt"), "edited by the user");
  EXPECT_EQ(ReadFile(installed + "optional.txt"), "optional.txt");
  const std::vector<std::string> log = second.Log();
  EXPECT_TRUE(Contains(log, "Left by the earlier install and no longer listed: " + installed + "old.txt"));
  EXPECT_TRUE(Contains(log, "Removed " + installed + "old.txt"));
  EXPECT_TRUE(Contains(log, "Kept " + installed + "edited.txt: changed since it was installed"));
  EXPECT_TRUE(Contains(log, "Exit code 0"));
  // The record names what is installed now: what this run copied and the listed
  // file it kept; the changed file is no longer the install's.
  EXPECT_EQ(RecordedFiles(installed), (std::vector<std::string>{installed + "lnvelox.exe", installed + "readme.txt",
                                                                installed + "optional.txt"}));

  // So the uninstall takes exactly that, and leaves the file the user changed.
  EXPECT_EQ(RunProgram(installed + "uninstall.exe", "/UNINSTALL /S", 60000), 0);
  EXPECT_FALSE(PathExists(installed + "optional.txt"));
  EXPECT_FALSE(PathExists(installed + "lnvelox.exe"));
  EXPECT_EQ(ReadFile(installed + "edited.txt"), "edited by the user");
}

TEST_F(UpgradeTest, AnOlderVersionIsRefusedWith1638AndChangesNothing) {
  VersionMedium installedMedium("installed", "1.0.0");
  const std::string installed = installedMedium.Path("Velox\\");
  ASSERT_EQ(installedMedium.Run("/S /DIR=" + installed), 0);
  const std::string record = ReadFile(installed + "desetup.inf");

  VersionMedium older("older", "0.9.0");
  const std::string elsewhere = older.Path("Elsewhere\\");
  for (const std::string& arguments : {std::string("/S"), "/S /DIR=" + elsewhere}) {
    EXPECT_EQ(older.Run(arguments), 1638) << arguments;
    EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0") << arguments;
    EXPECT_EQ(ReadFile(installed + "desetup.inf"), record) << arguments;
    EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.0.0") << arguments;
    EXPECT_EQ(EntryText(kBuiltInKey, "InstallLocation"), installed) << arguments;
    EXPECT_FALSE(IsFolder(elsewhere.c_str())) << arguments;
    EXPECT_FALSE(IsFolder(kDefaultTarget)) << arguments;
    const std::vector<std::string> log = older.Log();
    EXPECT_TRUE(Contains(log, "version 1.0.0, this one 0.9.0: a downgrade, which is refused")) << arguments;
    EXPECT_TRUE(Contains(log, "Exit code 1638: a newer version is installed; nothing changed")) << arguments;
  }
}

TEST_F(UpgradeTest, TheDialogProposesTheInstalledFolderAndRefusesAnOlderVersionWithAMessage) {
  VersionMedium installedMedium("dialog-installed", "1.0.0");
  const std::string installed = installedMedium.Path("Velox\\");
  ASSERT_EQ(installedMedium.Run("/S /DIR=" + installed), 0);

  // An installer a failed assertion leaves open is ended, so that it holds no lock
  // into the next test.
  PROCESS_INFORMATION process = {};
  struct Ender {
    PROCESS_INFORMATION& process;
    ~Ender() {
      if (process.hProcess != nullptr) WaitForExit(process, 0);
    }
  } ender{process};

  VersionMedium newer("dialog-newer", "1.1.0");
  process = StartProgram(newer.Media("setup.exe"), "");
  HWND dialog = ui::WaitForDialogWithControl(process.dwProcessId, IDC_TARGET_FOLDER, 20000);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ui::GetControlText(dialog, IDC_TARGET_FOLDER), installed);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(WaitForExit(process, 20000), 0);

  VersionMedium older("dialog-older", "0.9.0");
  process = StartProgram(older.Media("setup.exe"), "");
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::WaitForMessageBox(process.dwProcessId, 20000, &box));
  EXPECT_EQ(box.caption, "Velox Client Setup");
  EXPECT_EQ(box.text, "A newer version of this program is installed already, so Setup changes nothing. Installed "
                      "version and folder:\n\n1.0.0\n" + installed);
  ASSERT_TRUE(ui::PressButton(box.window, IDOK));
  EXPECT_EQ(WaitForExit(process, 20000), 0);
  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.0.0");
  EXPECT_FALSE(IsFolder(kDefaultTarget));
}

TEST_F(UpgradeTest, AnInstalledVersionThatIsNoDottedNumberCountsAsOlder) {
  struct Case {
    const char* installedVersion;  // nullptr: the entry has none
    std::string logLine;
  };
  const Case cases[] = {
      {nullptr, "its version (none) is no dotted number, so it counts as older than 1.5.0"},
      {"1.0-beta", "its version \"1.0-beta\" is no dotted number, so it counts as older than 1.5.0"},
  };
  for (const Case& c : cases) {
    const std::string name = c.installedVersion == nullptr ? "none" : "beta";
    VersionMedium first("odd-" + name, "1.0.0");
    const std::string installed = first.Path("Velox\\");
    ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);
    const std::string key = kEntries + std::string(kBuiltInKey);
    if (c.installedVersion == nullptr) {
      RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayVersion");
    } else {
      RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayVersion", REG_SZ, c.installedVersion,
                      static_cast<DWORD>(strlen(c.installedVersion) + 1));
    }
    VersionMedium next("odd-" + name + "-next", "1.5.0");
    EXPECT_EQ(next.Run(), 0) << name;
    EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.5.0") << name;
    EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.5.0") << name;
    EXPECT_TRUE(Contains(next.Log(), c.logLine)) << name;
    RemoveTree(installed);
  }
}

TEST_F(UpgradeTest, ProductsWithIdentitiesOfTheirOwnKeepTheirOwnEntryAndLock) {
  VersionMedium alpha("alpha", "3.0.0", "productid=Velox.Alpha\r\ndisplayname=Velox Alpha\r\n");
  VersionMedium beta("beta", "1.0.0", "productid=Velox.Beta\r\n");
  ASSERT_EQ(alpha.Run("/S /DIR=" + alpha.Path("Alpha")), 0);
  // Another product's entry of a higher version is no reason to refuse.
  ASSERT_EQ(beta.Run("/S /DIR=" + beta.Path("Beta")), 0);

  EXPECT_FALSE(EntryExists(kBuiltInKey));
  EXPECT_EQ(EntryText("Velox.Alpha", "DisplayName"), "Velox Alpha");
  EXPECT_EQ(EntryText("Velox.Alpha", "DisplayVersion"), "3.0.0");
  EXPECT_EQ(EntryText("Velox.Alpha", "InstallLocation"), alpha.Path("Alpha\\"));
  EXPECT_EQ(EntryText("Velox.Beta", "DisplayName"), "Velox.Beta");  // the id stands in for the name
  EXPECT_EQ(EntryText("Velox.Beta", "DisplayVersion"), "1.0.0");
  EXPECT_EQ(EntryText("Velox.Beta", "InstallLocation"), beta.Path("Beta\\"));

  // Each product's lock is its own: the built-in product's run keeps no other out.
  {
    MachineLock builtIn;
    std::string why;
    ASSERT_EQ(builtIn.Take(why), MachineLock::Taken) << why;
    EXPECT_EQ(alpha.Run("/S /DIR=" + alpha.Path("Alpha")), 0);
    MachineLock alphaLock;
    ASSERT_EQ(alphaLock.Take(why, "Velox.Alpha"), MachineLock::Taken) << why;
    EXPECT_EQ(alpha.Run("/S /DIR=" + alpha.Path("Alpha")), 1618);
    EXPECT_EQ(beta.Run("/S /DIR=" + beta.Path("Beta")), 0);
  }

  // The removal of one takes its own entry only.
  EXPECT_EQ(RunProgram(alpha.Path("Alpha\\uninstall.exe"), "/UNINSTALL /S", 60000), 0);
  EXPECT_FALSE(EntryExists("Velox.Alpha"));
  EXPECT_FALSE(IsFolder(alpha.Path("Alpha").c_str()));
  EXPECT_EQ(EntryText("Velox.Beta", "InstallLocation"), beta.Path("Beta\\"));
  EXPECT_EQ(ReadFile(beta.Path("Beta\\lnvelox.exe")), "launcher 1.0.0");
}

TEST_F(UpgradeTest, AnIdentityThatCannotNameAKeyRefusesTheScript) {
  struct Case {
    const char* name;
    std::string program;
    std::string logLine;
  };
  const Case cases[] = {
      {"slash", "productid=Velox\\..\\Other\r\n", "[program] productid=Velox\\..\\Other holds one of"},
      {"dot", "displayname=Velox.\r\n", "[program] displayname=Velox. begins or ends with a blank or a dot"},
      {"long", "productid=Velox\r\ndisplayname=" + std::string(100, 'n') + "\r\n", "is longer than 99 characters"},
  };
  for (const Case& c : cases) {
    VersionMedium medium(std::string("bad-") + c.name, "1.0.0", c.program);
    EXPECT_EQ(medium.Run("/S /DIR=" + medium.Path("Velox")), 1603) << c.name;
    EXPECT_FALSE(IsFolder(medium.Path("Velox").c_str())) << c.name;
    EXPECT_TRUE(Contains(medium.Log(), c.logLine)) << c.name;
    EXPECT_TRUE(Contains(medium.Log(), "Invalid 'setup.inf' [section]: [program]")) << c.name;
  }
}

// A run that cannot complete leaves the detection rule answering the installed
// version, so that the deployment tool tries again; its next complete run answers
// the new one.
TEST_F(UpgradeTest, AnUpgradeThatCannotCompleteKeepsTheInstalledVersionUntilARunCompletes) {
  VersionMedium first("detect-first", "1.0.0");
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);

  // A folder stands where the new version's file must go.
  VersionMedium second("detect-second", "1.1.0", "", {"1: notes.txt"});
  ASSERT_TRUE(CreateDirectoryA((installed + "notes.txt").c_str(), nullptr));
  EXPECT_EQ(second.Run(), 1603);
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.0.0");
  EXPECT_EQ(EntryText(kBuiltInKey, "InstallLocation"), installed);

  ASSERT_TRUE(RemoveDirectoryA((installed + "notes.txt").c_str()));
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.1.0");
  EXPECT_EQ(ReadFile(installed + "notes.txt"), "notes.txt");
}

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// PendingFileRenameOperations as its paths, pairs of source and target (empty: a deletion).
std::vector<std::string> PendingRenames() {
  std::vector<char> data(65536, '\0');
  DWORD size = static_cast<DWORD>(data.size());
  std::vector<std::string> names;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                   data.data(), &size) != ERROR_SUCCESS) {
    return names;
  }
  for (size_t at = 0; at + 1 < size; at += strlen(data.data() + at) + 1) {
    // \??\C:\... as the system keeps it, "!" before a target that replaces a file.
    std::string name = data.data() + at;
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    if (name.compare(0, 4, "\\??\\") == 0) name.erase(0, 4);
    names.push_back(name);
  }
  return names;
}

// Puts the machine's pending restart work back as it was, so that the tests that
// look for none find none.
class PendingRenamesKept {
 public:
  PendingRenamesKept() : value_(65536, '\0') {
    DWORD size = static_cast<DWORD>(value_.size());
    had_ = RegGetValueA(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                        nullptr, value_.data(), &size) == ERROR_SUCCESS;
    value_.resize(had_ ? size : 0);
  }
  ~PendingRenamesKept() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (had_) {
      RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(value_.data()), static_cast<DWORD>(value_.size()));
    } else {
      RegDeleteValueA(key, "PendingFileRenameOperations");
    }
    RegCloseKey(key);
  }

 private:
  std::vector<char> value_;
  bool had_ = false;
};

TEST_F(UpgradeTest, AFileInUseIsReplacedAtTheNextRestartAndTheRunEndsWith3010) {
  PendingRenamesKept kept;

  VersionMedium first("inuse-first", "1.0.0");
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);

  // Held as a running program holds its file: others may read it, nobody may write or delete it.
  VersionMedium second("inuse-second", "1.1.0");
  HANDLE held = CreateFileA((installed + "lnvelox.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(second.Run(), 3010);
  CloseHandle(held);

  // Complete once the restart is done: detected as the new version.
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.1.0");
  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
  EXPECT_EQ(ReadFile(installed + "readme.txt"), "notes");
  // The new file waits beside the one in use, and the restart puts it in its place.
  const std::vector<std::string> pending = PendingRenames();
  std::string staged;
  for (size_t at = 0; at + 1 < pending.size(); at += 2) {
    if (_stricmp(pending[at + 1].c_str(), (installed + "lnvelox.exe").c_str()) == 0) staged = pending[at];
  }
  ASSERT_FALSE(staged.empty()) << "PendingFileRenameOperations does not name " << installed << "lnvelox.exe";
  EXPECT_EQ(_strnicmp(staged.c_str(), installed.c_str(), installed.size()), 0) << staged;
  EXPECT_EQ(ReadFile(staged), "launcher 1.1.0");
  const std::vector<std::string> log = second.Log();
  EXPECT_TRUE(Contains(log, installed + "lnvelox.exe is in use: " + staged + " replaces it at the next restart"));
  EXPECT_TRUE(Contains(log, "Exit code 3010"));
}

// A failed unattended run puts the machine back: what it replaced is back as it
// was, what it made is gone, and the log says each step it undid.
const char kRollbackIni[] = "velox-rollback-test.ini";
const char kRollbackScheme[] = "veloxrollback";

std::string SchemeCommand() {
  char value[2 * MAX_PATH] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, ("Software\\Classes\\" + std::string(kRollbackScheme) + "\\shell\\open\\command").c_str(),
                   nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return "(none)";
  }
  return value;
}

std::string SettingsEntry(const char* name) {
  char value[MAX_PATH] = "";
  GetPrivateProfileStringA("Setup", name, "(none)", value, sizeof value,
                           (CommonAppDataFolder() + kRollbackIni).c_str());
  return value;
}

// What a run may leave of itself: kept copies in the target folder, a journal in
// the installer's own folder.
std::vector<std::string> RollbackLeftovers(const std::string& folder) {
  std::vector<std::string> left;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + ".rollback-*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do left.push_back(folder + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  const std::string journal = CommonAppDataFolder() + "Velox Setup\\rollback.journal";
  if (PathExists(journal)) left.push_back(journal);
  return left;
}

// [program] and [app] lines of a medium that records the launcher in the shared
// settings file and registers a link scheme for it.
const char kRollbackProgram[] = "inifile=velox-rollback-test.ini\r\n";
const std::string RollbackSections(const std::string& recorded) {
  return "[FilesToRecord]\r\n" + recorded + "[UrlProtocols]\r\n1=" + kRollbackScheme +
         ",lnvelox.exe\r\n[register]\r\n1=reg.dll\r\n";
}

class RollbackTest : public UpgradeTest {
 protected:
  void SetUp() override {
    UpgradeTest::SetUp();
    Forget();
  }
  void TearDown() override {
    Forget();
    UpgradeTest::TearDown();
  }
  static void Forget() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ("Software\\Classes\\" + std::string(kRollbackScheme)).c_str());
    DeleteFileA((CommonAppDataFolder() + kRollbackIni).c_str());
    DeleteFileA((CommonAppDataFolder() + "Velox Setup\\rollback.journal").c_str());
  }
  // A medium of `version` with the rollback's script sections appended.
  static void AddSections(const VersionMedium& medium, const std::string& recorded) {
    WriteFile(medium.Media("setup.inf"), ReadFile(medium.Media("setup.inf")) + RollbackSections(recorded));
  }
};

// A self-registering library that notes each call beside itself (reg.dll.calls).
const std::string kRegisteringLibrary = std::string(TEST_BINARY_DIR) + "/../tools/regdlls/regok.dll";

TEST_F(RollbackTest, AFailedUpgradePutsBackWhatItReplacedAndTheNextRunCompletes) {
  VersionMedium first("rollback-first", "1.0.0", kRollbackProgram, {"1: reg.dll"});
  AddSections(first, "1=lnvelox.exe\r\n");
  ASSERT_TRUE(CopyFileA(kRegisteringLibrary.c_str(), first.Media("reg.dll").c_str(), FALSE));
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);
  const std::string record = ReadFile(installed + "desetup.inf");
  const std::string command = SchemeCommand();
  ASSERT_EQ(command, "\"" + installed + "lnvelox.exe\" \"%1\"");
  ASSERT_EQ(SettingsEntry("lnvelox.exe"), installed + "lnvelox.exe");

  // A folder stands where the new version's third file must go: the launcher and
  // the notes are replaced, and the new entry for the notes written, before the run fails.
  VersionMedium second("rollback-second", "1.1.0", kRollbackProgram, {"1: reg.dll", "1: notes.txt"});
  AddSections(second, "1=lnvelox.exe\r\n2=readme.txt\r\n");
  ASSERT_TRUE(CopyFileA(kRegisteringLibrary.c_str(), second.Media("reg.dll").c_str(), FALSE));
  WriteFile(second.Media("readme.txt"), "notes 1.1.0");
  // A folder the new version removes, which cannot come back once removed.
  WriteFile(second.Media("setup.inf"), ReadFile(second.Media("setup.inf")) + "[DeleteFolders]\r\n1=old\r\n");
  MakeFolders(installed + "old");
  WriteFile(installed + "old\\cache.txt", "cache");
  ASSERT_TRUE(CreateDirectoryA((installed + "notes.txt").c_str(), nullptr));
  EXPECT_EQ(second.Run(), 1603);
  EXPECT_EQ(ReadFile(installed + "old\\cache.txt"), "cache");

  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
  EXPECT_EQ(ReadFile(installed + "readme.txt"), "notes");
  EXPECT_EQ(ReadFile(installed + "desetup.inf"), record);
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.0.0");
  EXPECT_EQ(EntryText(kBuiltInKey, "InstallLocation"), installed);
  EXPECT_EQ(SchemeCommand(), command);
  EXPECT_EQ(SettingsEntry("lnvelox.exe"), installed + "lnvelox.exe");
  EXPECT_EQ(SettingsEntry("readme.txt"), "(none)");
  // The new library is unregistered, and the earlier one, put back, registered again.
  EXPECT_EQ(ReadFile(installed + "reg.dll.calls"),
            "DllRegisterServer\nDllRegisterServer\nDllUnregisterServer\nDllRegisterServer\n");
  EXPECT_EQ(RollbackLeftovers(installed), std::vector<std::string>());
  const std::vector<std::string> log = second.Log();
  for (const std::string& line :
       {std::string("Rolling back: the install did not complete"), "Put back " + installed + "lnvelox.exe as it was before this run",
        "Put back " + installed + "readme.txt as it was before this run",
        "Put back " + installed + "desetup.inf as it was before this run",
        "Took [Setup] readme.txt out of " + CommonAppDataFolder() + kRollbackIni + ", which this run wrote",
        "Put [Setup] lnvelox.exe back in " + CommonAppDataFolder() + kRollbackIni + " as it was",
        "Unregistered " + installed + "reg.dll, which this run registered",
        "Registered " + installed + "reg.dll again, as the earlier install had it",
        std::string("Rolled back: the machine is as this run found it"), std::string("Exit code 1603")}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }
  // One line a step: the new file that made way for the earlier one is not a step of its own.
  EXPECT_FALSE(Contains(log, "Removed " + installed + "lnvelox.exe"));

  ASSERT_TRUE(RemoveDirectoryA((installed + "notes.txt").c_str()));
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.1.0");
  EXPECT_EQ(ReadFile(installed + "notes.txt"), "notes.txt");
  EXPECT_FALSE(PathExists(installed + "old"));
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.1.0");
  EXPECT_EQ(SettingsEntry("readme.txt"), installed + "readme.txt");
  // The kept copies go with a run that succeeds.
  EXPECT_EQ(RollbackLeftovers(installed), std::vector<std::string>());
  EXPECT_TRUE(Contains(second.Log(), "Deleted the 5 earlier files kept for a rollback"));
}

TEST_F(RollbackTest, AFailedRunIntoANewFolderLeavesNothingThereAndTheEntryAsItWas) {
  struct Case {
    const char* name;
    bool earlier;  // 1.0.0 is installed first
  };
  for (const Case& c : {Case{"new", false}, Case{"moved", true}}) {
    SCOPED_TRACE(c.name);
    VersionMedium first(std::string("rollback-") + c.name + "-first", "1.0.0", kRollbackProgram);
    AddSections(first, "1=lnvelox.exe\r\n");
    const std::string installed = first.Path("Velox\\");
    if (c.earlier) {
      ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);
    }
    const std::string command = SchemeCommand();
    const std::string entry = SettingsEntry("lnvelox.exe");

    // The medium lacks a file its script lists.
    VersionMedium second(std::string("rollback-") + c.name + "-second", "1.1.0", kRollbackProgram, {"1: notes.txt"});
    AddSections(second, "1=lnvelox.exe\r\n");
    ASSERT_TRUE(DeleteFileA(second.Media("notes.txt").c_str()));
    const std::string target = second.Path("Installed\\Velox\\");
    EXPECT_EQ(second.Run("/S /DIR=" + target), 1603);

    EXPECT_FALSE(PathExists(second.Path("Installed"))) << "the run leaves its folders";
    EXPECT_EQ(EntryExists(kBuiltInKey), c.earlier);
    EXPECT_EQ(EntryText(kBuiltInKey, "InstallLocation"), c.earlier ? installed : "(none)");
    EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), c.earlier ? "1.0.0" : "(none)");
    EXPECT_EQ(SchemeCommand(), command);
    EXPECT_EQ(SettingsEntry("lnvelox.exe"), entry);
    EXPECT_EQ(PathExists(CommonAppDataFolder() + kRollbackIni), c.earlier);
    if (c.earlier) {
      EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
    }
    const std::vector<std::string> log = second.Log();
    for (const std::string& line :
         {"Removed " + target + "lnvelox.exe, which this run made", "Removed " + target + "desetup.inf, which this run made",
          "Removed the folder " + target + ", which this run made",
          "Removed the folder " + second.Path("Installed\\") + ", which this run made",
          std::string("Rolled back: the machine is as this run found it")}) {
      EXPECT_TRUE(Contains(log, line)) << line;
    }
  }
}

// A file in use was to be replaced at the next restart: a run that then fails
// withdraws that replacement, so the restart brings back nothing of it.
TEST_F(RollbackTest, AFailedRunWithdrawsItsReplacementAtTheNextRestart) {
  PendingRenamesKept kept;
  VersionMedium first("withdrawn-first", "1.0.0");
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);

  VersionMedium second("withdrawn-second", "1.1.0", "", {"1: notes.txt"});
  ASSERT_TRUE(CreateDirectoryA((installed + "notes.txt").c_str(), nullptr));
  HANDLE held = CreateFileA((installed + "lnvelox.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(second.Run(), 1603);
  CloseHandle(held);

  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
  for (const std::string& name : PendingRenames()) {
    EXPECT_NE(_strnicmp(name.c_str(), installed.c_str(), installed.size()), 0) << name << " is still pending";
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((installed + "vlx*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName << " stays";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  const std::vector<std::string> log = second.Log();
  EXPECT_TRUE(Contains(log, installed + "lnvelox.exe is in use: "));
  EXPECT_TRUE(Contains(log, "Withdrew the replacement of " + installed + "lnvelox.exe at the next restart"));
  EXPECT_TRUE(Contains(log, "Rolled back: the machine is as this run found it"));
}

// A shared settings file that could not be trusted was rewritten from scratch,
// its entries dropped; the rollback takes out what the run wrote and leaves the
// dropped entries dropped rather than writing them back.
TEST_F(RollbackTest, ASettingsFileRewrittenAsUntrustedKeepsItsDroppedEntriesDropped) {
  VersionMedium first("rewritten-first", "1.0.0", kRollbackProgram);
  AddSections(first, "1=lnvelox.exe\r\n");
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);
  const std::string settings = CommonAppDataFolder() + kRollbackIni;
  ASSERT_TRUE(WritePrivateProfileStringA("Setup", "planted.exe", "C:\\elsewhere\\planted.exe", settings.c_str()));
  // A second name that another account could reach: the file is no longer trusted.
  ASSERT_TRUE(CreateHardLinkA(first.Path("second-name.ini").c_str(), settings.c_str(), nullptr));

  VersionMedium second("rewritten-second", "1.1.0", kRollbackProgram, {"1: notes.txt"});
  AddSections(second, "1=lnvelox.exe\r\n");
  ASSERT_TRUE(CreateDirectoryA((installed + "notes.txt").c_str(), nullptr));
  EXPECT_EQ(second.Run(), 1603);

  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
  EXPECT_EQ(SettingsEntry("planted.exe"), "(none)");
  EXPECT_EQ(SettingsEntry("lnvelox.exe"), "(none)");
  const std::vector<std::string> log = second.Log();
  // The file was made anew, not written through its second name.
  EXPECT_NE(ReadFile(first.Path("second-name.ini")).find("planted.exe"), std::string::npos);
  EXPECT_TRUE(Contains(log, "Took [Setup] lnvelox.exe out of " + settings + ", which this run wrote"));
  EXPECT_TRUE(Contains(log, "Rolled back: the machine is as this run found it"));
}

// A run killed hard cannot undo itself: the next install or uninstall of the
// product does, from the journal it left, before anything else.
TEST_F(RollbackTest, ARunKilledHardIsRolledBackByTheNextInstallOrUninstall) {
  for (const char* next : {"downgrade", "uninstall"}) {
    SCOPED_TRACE(next);
    VersionMedium first(std::string("killed-") + next + "-first", "1.0.0");
    const std::string installed = first.Path("Velox\\");
    ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);

    // A file in the way that a program holds: the run retries it for a while,
    // and is killed then, with the launcher already replaced.
    VersionMedium second(std::string("killed-") + next + "-second", "1.1.0", "", {"1: notes.txt"});
    WriteFile(installed + "notes.txt", "someone's notes");
    HANDLE held = CreateFileA((installed + "notes.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PROCESS_INFORMATION run = StartProgram(second.Media("setup.exe"), "/S");
    const bool retrying = WaitUntil([&] { return Contains(second.Log(), "Copy fail 2"); }, 60000, 20);
    TerminateProcess(run.hProcess, 1);
    WaitForSingleObject(run.hProcess, 30000);
    CloseHandle(run.hThread);
    CloseHandle(run.hProcess);
    CloseHandle(held);
    ASSERT_TRUE(retrying);
    ASSERT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.1.0");
    ASSERT_EQ(RollbackLeftovers(installed).size(), 2u);

    std::vector<std::string> log;
    if (std::string(next) == "downgrade") {
      VersionMedium older("killed-older", "0.9.0");
      EXPECT_EQ(older.Run(), 1638);
      EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
      EXPECT_EQ(ReadFile(installed + "notes.txt"), "someone's notes");
      EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.0.0");
      log = older.Log();
    } else {
      EXPECT_EQ(RunProgram(installed + "uninstall.exe", "/UNINSTALL /S /LOG=" + first.Path("uninstall.log"), 60000),
                0);
      EXPECT_FALSE(PathExists(installed + "lnvelox.exe"));
      EXPECT_FALSE(EntryExists(kBuiltInKey));
      log = InstallLogMessages(ReadFile(first.Path("uninstall.log")));
    }
    EXPECT_EQ(RollbackLeftovers(installed), std::vector<std::string>());
    EXPECT_TRUE(Contains(log, "A run of this product stopped before its end and left the journal"));
    EXPECT_TRUE(Contains(log, "Put back " + installed + "lnvelox.exe as it was before this run"));
    DeleteFileA((installed + "notes.txt").c_str());
  }
}

// A request to close ends the run between two files with 1602; what it had
// replaced by then is put back as with 1603.
TEST_F(RollbackTest, ARunStoppedByARequestToCloseIsRolledBack) {
  VersionMedium first("closed-first", "1.0.0");
  const std::string installed = first.Path("Velox\\");
  ASSERT_EQ(first.Run("/S /DIR=" + installed), 0);

  // While the run retries the file in the way, the request arrives; the next
  // file is not begun.
  VersionMedium second("closed-second", "1.1.0", "", {"1: notes.txt", "1: more.txt"});
  WriteFile(installed + "notes.txt", "someone's notes");
  HANDLE held = CreateFileA((installed + "notes.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PROCESS_INFORMATION run = StartProgram(second.Media("setup.exe"), "/S");
  EXPECT_TRUE(WaitUntil([&] { return Contains(second.Log(), "Copy fail 2"); }, 60000, 20));
  HWND marker = nullptr;
  EXPECT_TRUE(WaitUntil([&] {
    for (HWND window = FindWindowA(kMarkerClass, nullptr); window != nullptr;
         window = FindWindowExA(nullptr, window, kMarkerClass, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == run.dwProcessId) marker = window;
    }
    return marker != nullptr;
  }));
  PostMessageA(marker, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(run, 60000), 1602);
  CloseHandle(held);

  EXPECT_EQ(ReadFile(installed + "lnvelox.exe"), "launcher 1.0.0");
  EXPECT_EQ(ReadFile(installed + "notes.txt"), "someone's notes");
  EXPECT_FALSE(PathExists(installed + "more.txt"));
  EXPECT_EQ(EntryText(kBuiltInKey, "DisplayVersion"), "1.0.0");
  EXPECT_EQ(RollbackLeftovers(installed), std::vector<std::string>());
  const std::vector<std::string> log = second.Log();
  EXPECT_TRUE(Contains(log, "Rolling back: the run was stopped"));
  EXPECT_TRUE(Contains(log, "Put back " + installed + "lnvelox.exe as it was before this run"));
  EXPECT_TRUE(Contains(log, "Exit code 1602"));
}

// Only the installer's own journal is acted on: one with a second name elsewhere
// could have been written by whoever owns that name.
TEST_F(RollbackTest, AJournalThatIsNotTheInstallersOwnIsLeftAlone) {
  VersionMedium medium("journal-linked", "1.0.0");
  const std::string victim = medium.Path("victim.txt");
  WriteFile(victim, "stays");
  auto hex = [](const std::string& text) {
    std::string out;
    char digits[3];
    for (unsigned char c : text) {
      snprintf(digits, sizeof digits, "%02x", c);
      out += digits;
    }
    return out;
  };
  const std::string elsewhere = medium.Path("journal");
  WriteFile(elsewhere, "F\t" + hex(victim) + "\t\r\n");
  const std::string journal = CommonAppDataFolder() + "Velox Setup\\rollback.journal";
  MakeFolders(CommonAppDataFolder() + "Velox Setup");
  ASSERT_TRUE(CreateHardLinkA(journal.c_str(), elsewhere.c_str(), nullptr));

  const std::string target = medium.Path("Velox\\");
  EXPECT_EQ(medium.Run("/S /DIR=" + target), 0);
  EXPECT_EQ(ReadFile(victim), "stays");
  EXPECT_TRUE(PathExists(journal));
  const std::vector<std::string> log = medium.Log();
  EXPECT_TRUE(Contains(log, "The journal " + journal +
                                " of a run that stopped before its end is not rolled back: it has more than one hard link"));
  EXPECT_TRUE(Contains(log, "No rollback for this run: its journal " + journal + " cannot be made"));
  DeleteFileA(journal.c_str());
}

}  // namespace
