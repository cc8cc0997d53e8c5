// The real lnvelox.exe and what it refuses to believe: a settings file, class
// archive or VM library that is not its own kind of file, a recorded path that is
// not a full local path, and a built-in VM path in a folder it cannot trust.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "trust.h"
#include "ui_driver.h"
#include "zip_writer.h"

namespace {

constexpr DWORD kTimeoutMs = 20000;

std::string SettingsPath() {
  char folder[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  return std::string(folder) + "\\npvelox.ini";
}

class LauncherSettingsTrust : public LauncherProcessTest {
 protected:
  LauncherSettingsTrust() : LauncherProcessTest("trust") {}

  void SetUp() override {
    LauncherProcessTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFolders(Path("rt"));
    ASSERT_TRUE(CopyFileA(WindowsPath(TESTJVM_DLL).c_str(), Path("rt\\jvm.dll").c_str(), FALSE));
  }

  void TearDown() override {
    DeleteFileA(Path("second name.ini").c_str());
    DeleteFileA(Path("second name.dll").c_str());
    LauncherProcessTest::TearDown();
  }

  // The launcher's one message, pressed OK; it then ends without starting a VM.
  std::string RefusalText() {
    ui::MessageBoxInfo box;
    EXPECT_TRUE(ui::WaitForMessageBox(process_.dwProcessId, kTimeoutMs, &box)) << "no message box";
    if (box.window == nullptr) return std::string();
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_TRUE(ui::PressButton(box.window, IDOK));
    EXPECT_EQ(ExitCode(), 0u);
    return box.text;
  }
};

const char kWords[] = "app.jar com/example/App ch1 user1 secret";

TEST_F(LauncherSettingsTrust, ASettingsFileWithASecondNameStartsNothing) {
  Setting("app.jar", Path("client.jar"));
  Setting("jvm.dll", Path("rt\\jvm.dll"));
  ASSERT_TRUE(CreateHardLinkA(Path("second name.ini").c_str(), SettingsPath().c_str(), nullptr));
  Start(kWords);
  EXPECT_EQ(RefusalText(), "The start was refused: the settings file " + SettingsPath() +
                               " is a link, belongs to another account or may be changed by other users.");
  EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt"))) << "the VM was started";
}

// A second name may lie anywhere, and lets whoever made it change the file; the
// launcher's own search and a recorded path alike lead to it.
TEST_F(LauncherSettingsTrust, AVmLibraryOrArchiveWithASecondNameStartsNothing) {
  ASSERT_TRUE(zipfile::WriteClientArchive(Path("client.jar")));
  struct Case {
    const char* file;
    const char* what;
  };
  const Case cases[] = {{"rt\\jvm.dll", "the Java VM library"}, {"client.jar", "the class archive"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Setting("app.jar", Path("client.jar"));
    Setting("jvm.dll", Path("rt\\jvm.dll"));
    ASSERT_TRUE(CreateHardLinkA(Path("second name.dll").c_str(), Path(c.file).c_str(), nullptr));
    Start(kWords);
    EXPECT_EQ(RefusalText(), std::string("The start was refused: ") + c.what + " " + Path(c.file) +
                                 " is a link, belongs to another account or may be changed by other users.");
    EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt"))) << "the VM was started";
    EndRun();
    ASSERT_TRUE(DeleteFileA(Path("second name.dll").c_str()));
  }
}

// A relative value would be taken from the browser's current folder, often its
// download folder; here that folder holds a VM library of the recorded name.
TEST_F(LauncherSettingsTrust, RecordedPathsMustBeFullLocalPaths) {
  struct Case {
    const char* key;
    const char* value;
    const char* what;
  };
  const Case cases[] = {
      {"jvm.dll", "rt\\jvm.dll", "the Java VM library"},
      {"jvm.dll", "\\rt\\jvm.dll", "the Java VM library"},
      {"app.jar", "client.jar", "the class archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Setting("app.jar", Path("client.jar"));
    Setting("jvm.dll", Path("rt\\jvm.dll"));
    Setting(c.key, c.value);
    Start(kWords, folder_.c_str());
    EXPECT_EQ(RefusalText(), std::string("The start was refused: the settings file names ") + c.what +
                                 " by a path that is not a full local path.");
    EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt"))) << "the VM was started";
    EndRun();
  }
}

// The class a page names must be an entry of the recorded archive, decided before
// the VM exists (looking the class up would already run its static initialiser).
TEST_F(LauncherSettingsTrust, TheClassMustBeInTheRecordedArchive) {
  Setting("app.jar", Path("client.jar"));
  Setting("jvm.dll", Path("rt\\jvm.dll"));
  std::vector<uint8_t> other = zipfile::Make({"com/example/Other.class", "org/w3c/dom/Node.class"});
  std::vector<uint8_t> cut = other;
  cut.resize(cut.size() - 3);
  struct Case {
    const char* name;
    std::vector<uint8_t> archive;
    std::string className;
    std::string refusal;
  };
  const std::string unreadable =
      "The start was refused: the class archive " + Path("client.jar") + " cannot be read as a Java archive.";
  const Case cases[] = {
      {"a class of the VM's own", other, "org/w3c/dom/Document",
       "The start was refused: the application class given to the launcher is not in the class archive."},
      {"a class of the archive's package that it lacks", other, "com/example/App",
       "The start was refused: the application class given to the launcher is not in the class archive."},
      {"a cut archive", cut, "com/example/Other", unreadable},
      {"no zip at all", std::vector<uint8_t>(64, 'x'), "com/example/Other", unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(zipfile::Write(Path("client.jar"), c.archive));
    Start(std::string("app.jar ") + c.className + " ch1 user1 secret");
    EXPECT_EQ(RefusalText(), c.refusal);
    EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt"))) << "the VM was started";
    EndRun();
  }
}

// The folder chain of a path: every folder below the drive root must be there and
// trusted. Wine shows the user's own folders as trusted; the seam shows the rest.
TEST(FolderChainTrust, EveryFolderOnTheWayCounts) {
  char windows[MAX_PATH] = "";
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  const std::string system32 = std::string(windows) + "\\system32";
  trust::HeldPath held;
  trust::ObjectFactsReader saved = trust::g_readObjectFacts;
  static int asked = 0;
  asked = 0;
  trust::g_readObjectFacts = [](HANDLE handle, trust::ObjectSecurity& security) {
    ++asked;
    return security.Read(handle);
  };
  EXPECT_EQ(trust::OpenTrustedFolder(system32, "", held), trust::FileTrust::Trusted) << held.why();
  EXPECT_EQ(asked, 2) << "the root itself is not asked";
  EXPECT_EQ(trust::OpenTrustedFolder(std::string(windows) + "\\no such folder", "", held),
            trust::FileTrust::Missing);
  EXPECT_EQ(trust::OpenTrustedFolder("jre\\bin\\client", "", held), trust::FileTrust::Refused);

  // Only the top folder is open to others: still refused, and nothing below it asked.
  asked = 0;
  trust::g_readObjectFacts = [](HANDLE handle, trust::ObjectSecurity& security) {
    if (!security.Read(handle)) return false;
    if (++asked == 1) security.facts().dacl = nullptr;
    return true;
  };
  EXPECT_EQ(trust::OpenTrustedFolder(system32, "", held), trust::FileTrust::Refused);
  EXPECT_EQ(held.where(), windows);
  EXPECT_EQ(asked, 1);
  trust::g_readObjectFacts = saved;
}

}  // namespace
