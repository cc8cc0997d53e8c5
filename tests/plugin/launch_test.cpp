// The launch: from an embed element's attributes to the launcher's command line,
// seen by a launcher stand-in that records the command line it got.
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin_fixture.h"

using nphost::Attributes;

namespace {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

Attributes Make(const AttributeList& list) {
  Attributes attributes;
  for (const auto& a : list) {
    attributes.Add(a.first, a.second);
  }
  return attributes;
}

const std::pair<std::string, std::string> kClassPath{"classpath", "client.jar com/example/App"};
const std::pair<std::string, std::string> kChannel{"channel", "ch7"};
const std::pair<std::string, std::string> kLoginId{"lid", "user1"};
const std::pair<std::string, std::string> kPassword{"pswd", "pw9"};

struct LaunchCase {
  const char* name;
  AttributeList attributes;
  // What follows the quoted launcher path; null when nothing may be launched.
  const char* expectedWords;
};

void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class PluginLaunch : public LaunchTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(PluginLaunch, StartsTheLauncherWithTheElementsAttributes) {
  const LaunchCase& c = GetParam();
  RunInstance(Make(c.attributes));
  if (c.expectedWords) {
    EXPECT_EQ(LaunchCount(), 1);
    std::optional<std::string> commandLine = LaunchedCommandLine();
    ASSERT_TRUE(commandLine) << "the launcher was not started";
    EXPECT_EQ(*commandLine, Quoted(launcherPath) + c.expectedWords);
  } else {
    EXPECT_TRUE(NoLaunch());
  }
}

const LaunchCase kLaunchCases[] = {
    {"FullElement",
     {{"type", "application/x-QBX-VELOX-LAUNCHER"},
      {"width", "300"},
      {"height", "200"},
      kClassPath,
      kChannel,
      kLoginId,
      kPassword},
     " client.jar com/example/App ch7 user1 pw9 -type:application/x-QBX-VELOX-LAUNCHER"},
    {"NamesInAnyCase",
     {{"CLASSPATH", "client.jar com/example/App"},
      {"Channel", "ch7"},
      {"LID", "user1"},
      {"Pswd", "pw9"},
      {"SRC", "start.vlx"},
      {"Width", "1"}},
     " client.jar com/example/App ch7 user1 pw9"},
    {"RunOfSpacesIsDropped",
     {{"classpath", "client.jar   com/example/App"}, kChannel, kLoginId, kPassword},
     " client.jar com/example/App ch7 user1 pw9"},
    {"SpacesAroundTheClassPathAreDropped",
     {{"classpath", "  client.jar com/example/App  "}, kChannel, kLoginId, kPassword},
     " client.jar com/example/App ch7 user1 pw9"},
    {"LaterValuesWin",
     {kClassPath, {"channel", "first"}, kLoginId, kPassword, {"channel", "second"},
      {"classpath", "other.jar org/example/Main"}},
     " other.jar org/example/Main second user1 pw9"},
    {"ExtraAttributesInOrder",
     {{"debug", "1"}, kClassPath, kChannel, {"Lang", "en"}, kLoginId, kPassword},
     " client.jar com/example/App ch7 user1 pw9 -debug:1 -Lang:en"},
    // An extra word that would split, or smuggle a word of its own, is left out.
    {"ExtraAttributesThatWouldSplitAreLeftOut",
     {kClassPath, kChannel, kLoginId, kPassword,
      {"debug", "1 -pswd:other"},
      {"Lang", "en"},
      {"my name", "x"},
      {"tab", "a\tb"},
      {"line", "a\r\n"},
      {"del", "a\x7f"},
      {"note", ""}},
     " client.jar com/example/App ch7 user1 pw9 -Lang:en -note:"},
    // Words that would shift: the password would arrive as the login id.
    {"EmptyLoginId", {kClassPath, kChannel, {"lid", ""}, kPassword}, nullptr},
    {"EmptyChannel", {kClassPath, {"channel", ""}, kLoginId, kPassword}, nullptr},
    {"EmptyPassword", {kClassPath, kChannel, kLoginId, {"pswd", ""}}, nullptr},
    {"BlankInChannel", {kClassPath, {"channel", "ch7 -lid:x"}, kLoginId, kPassword}, nullptr},
    {"BlankInLoginId", {kClassPath, kChannel, {"lid", "user 1"}, kPassword}, nullptr},
    {"BlankInPassword", {kClassPath, kChannel, kLoginId, {"pswd", "pw 9"}}, nullptr},
    {"TabInPassword", {kClassPath, kChannel, kLoginId, {"pswd", "pw\t9"}}, nullptr},
    {"NewLineInLoginId", {kClassPath, kChannel, {"lid", "user1\n"}, kPassword}, nullptr},
    {"DeleteInChannel", {kClassPath, {"channel", "ch\x7f"}, kLoginId, kPassword}, nullptr},
    {"ThirdWordInClassPath",
     {{"classpath", "client.jar com/example/App more"}, kChannel, kLoginId, kPassword},
     nullptr},
    {"OnlyTheClassInClassPath",
     {{"classpath", " com/example/App"}, kChannel, kLoginId, kPassword},
     nullptr},
    {"ControlCharacterInClassName",
     {{"classpath", "client.jar com/example/App\x01"}, kChannel, kLoginId, kPassword},
     nullptr},
    {"DeleteInArchiveKey",
     {{"classpath", "client.jar\x7f com/example/App"}, kChannel, kLoginId, kPassword},
     nullptr},
    {"NoSpaceInClassPath", {{"classpath", "client.jar"}, kChannel, kLoginId, kPassword}, nullptr},
    {"OnlySpacesAfterTheFirstWord",
     {{"classpath", "client.jar   "}, kChannel, kLoginId, kPassword},
     nullptr},
    {"TabDoesNotSeparate",
     {{"classpath", "client.jar\tcom/example/App"}, kChannel, kLoginId, kPassword},
     nullptr},
    {"PasswordAbsent", {kClassPath, kChannel, kLoginId, {"src", "pswd"}}, nullptr},
    {"ChannelAbsent", {kClassPath, kLoginId, kPassword}, nullptr},
    {"NoAttributes", {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Elements, PluginLaunch, ::testing::ValuesIn(kLaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) {
                           return std::string(info.param.name);
                         });

using PluginLaunchSettings = LaunchTest;

TEST_F(PluginLaunchSettings, NoLauncherEntryMeansNoLaunch) {
  settings->Write("[Setup]\r\nclient.jar=C:\\Velox\\client.jar\r\n");
  RunInstance(Make({kClassPath, kChannel, kLoginId, kPassword}));
  EXPECT_TRUE(NoLaunch());
}

TEST_F(PluginLaunchSettings, EmptyLauncherEntryMeansNoLaunch) {
  settings->Write("[Setup]\r\nlnvelox.exe=\r\n");
  RunInstance(Make({kClassPath, kChannel, kLoginId, kPassword}));
  EXPECT_TRUE(NoLaunch());
}

TEST_F(PluginLaunchSettings, LauncherPathLongerThanAPathMeansNoLaunch) {
  // The long form names the very same program; cut to 259 characters it would not.
  std::string longPath = scratch->path();
  while (longPath.size() + std::string("lnvelox.exe").size() < 300) {
    longPath += ".\\";
  }
  longPath += "lnvelox.exe";
  settings->Write("[Setup]\r\nlnvelox.exe=" + longPath + "\r\n");
  RunInstance(Make({kClassPath, kChannel, kLoginId, kPassword}));
  EXPECT_TRUE(NoLaunch());
}

// The launcher is started and let go. Here it is held back, as a launcher busy
// starting its VM, until NPP_New has returned; a plug-in that waited for it would
// sit in NPP_New until its own wait gave up (WinExec gives up after 30 s under
// Wine). The guard releases the stand-in before that, so such a plug-in is caught
// instead of passing late; it is no measure of how fast NPP_New is.
TEST_F(PluginLaunchSettings, ReturnsWhileTheLauncherIsStillStarting) {
  const std::string eventName = "velox-standin-" + std::to_string(GetCurrentProcessId());
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(release, nullptr);
  ASSERT_TRUE(WriteWholeFile(scratch->path() + "standin.ini",
                             "[standin]\r\nwaitFor=" + eventName + "\r\n"));
  HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(returned, nullptr);
  std::atomic<bool> releasedByGuard{false};
  std::thread guard([&] {
    if (WaitForSingleObject(returned, 20000) == WAIT_TIMEOUT) {
      releasedByGuard = true;
      SetEvent(release);
    }
  });

  RunInstance(Make({kClassPath, kChannel, kLoginId, kPassword}));
  SetEvent(returned);
  guard.join();
  EXPECT_FALSE(releasedByGuard) << "NPP_New waited for the launcher";
  EXPECT_EQ(LaunchCount(), 1) << "the launcher was not started before NPP_New returned";

  SetEvent(release);
  std::optional<std::string> commandLine = LaunchedCommandLine();
  ASSERT_TRUE(commandLine) << "the released launcher did not run";
  EXPECT_EQ(*commandLine, Quoted(launcherPath) + " client.jar com/example/App ch7 user1 pw9");
  CloseHandle(returned);
  CloseHandle(release);
}

// A browser process without the shell loaded: the plug-in does not load it either,
// and reads the settings file of that name in the Windows folder instead.
TEST_F(PluginLaunchSettings, WithoutTheShellTheWindowsFolderIsRead) {
  ScratchFolder windowsSide(" windows");
  std::string windowsLauncher = PlaceLauncher(windowsSide);
  char windowsFolder[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windowsFolder, sizeof windowsFolder);
  ASSERT_TRUE(length > 0 && length < sizeof windowsFolder);
  FileSwap windowsSettings(std::string(windowsFolder) + "\\npvelox.ini");
  windowsSettings.Write("[Setup]\r\nlnvelox.exe=" + windowsLauncher + "\r\n");

  std::string command = Quoted(nphost::ProgramFolder() + "nphost-run.exe") + " " +
                        Quoted(PluginPath()) +
                        " \"classpath=client.jar com/example/App\" channel=ch7 lid=user1 pswd=pw9";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  CloseHandle(process.hThread);
  WaitForLaunchesToEnd();
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  ASSERT_EQ(exitCode, 0u) << "2: the host had the shell loaded; 3, 4: the plug-in failed";

  EXPECT_EQ(LaunchCount(), 2) << "the host and one launcher";
  std::optional<std::string> commandLine = LaunchedCommandLine(&windowsSide);
  ASSERT_TRUE(commandLine) << "the launcher named in the Windows folder was not started";
  EXPECT_EQ(*commandLine, Quoted(windowsLauncher) + " client.jar com/example/App ch7 user1 pw9");
  EXPECT_FALSE(LaunchedCommandLine()) << "the all-users settings were read without the shell";
}

// The command line holds 3999 characters: a request of exactly that length goes out
// whole, one character more goes out not at all.
class PluginLaunchLength : public LaunchTest, public ::testing::WithParamInterface<int> {};

TEST_P(PluginLaunchLength, CommandLineOfAtMost3999Characters) {
  const int length = GetParam();
  std::string fixed = Quoted(launcherPath) + " client.jar com/example/App ch7 user1 pw9 -pad:";
  ASSERT_LT(static_cast<int>(fixed.size()), length);
  std::string pad(length - fixed.size(), 'x');
  RunInstance(Make({kClassPath, kChannel, kLoginId, kPassword, {"pad", pad}}));
  if (length <= 3999) {
    std::optional<std::string> commandLine = LaunchedCommandLine();
    ASSERT_TRUE(commandLine) << "the launcher was not started";
    EXPECT_EQ(*commandLine, fixed + pad);
  } else {
    EXPECT_TRUE(NoLaunch());
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PluginLaunchLength, ::testing::Values(3999, 4000, 20000));

using PluginLaunchMemory = LaunchTest;

TEST_F(PluginLaunchMemory, NoRecordMeansOutOfMemoryAndNoLaunch) {
  Attributes attributes = Make({kClassPath, kChannel, kLoginId, kPassword});
  NPP_t instance{};
  instance.pdata = &instance;
  nphost::FailAllocation(1);
  EXPECT_EQ(browser->New(&instance, attributes), NPERR_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(instance.pdata, nullptr);
  EXPECT_TRUE(NoLaunch());
  EXPECT_EQ(nphost::Memory().allocations, 0);
}

// The record comes first, the room for extra arguments second: without that room
// the launch still happens, with the required words only.
TEST_F(PluginLaunchMemory, NoRoomForExtraArgumentsLaunchesWithoutThem) {
  nphost::FailAllocation(2);
  RunInstance(Make({{"debug", "1"}, kClassPath, kChannel, kLoginId, kPassword}));
  std::optional<std::string> commandLine = LaunchedCommandLine();
  ASSERT_TRUE(commandLine) << "the launcher was not started";
  EXPECT_EQ(*commandLine, Quoted(launcherPath) + " client.jar com/example/App ch7 user1 pw9");
}

// Whichever allocation fails, the instance is made or refused cleanly and every
// block taken so far is given back.
TEST_F(PluginLaunchMemory, EveryFailedAllocationIsCleanedUp) {
  settings->Write("[Setup]\r\nclient.jar=C:\\Velox\\client.jar\r\n");  // no launches
  AttributeList list = {{"type", "application/x-QBX-VELOX-LAUNCHER"},
                        kClassPath,
                        {"debug", "1"},
                        kChannel,
                        kLoginId,
                        {"channel", "ch8"},
                        kPassword,
                        {"Lang", "en"}};
  NPP_t instance{};
  Attributes attributes = Make(list);
  ASSERT_EQ(browser->New(&instance, attributes), NPERR_NO_ERROR);
  ASSERT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  const int total = nphost::Memory().allocations;
  ASSERT_GT(total, 10);
  for (int nth = 1; nth <= total; ++nth) {
    nphost::FailAllocation(nth);
    NPP_t failing{};
    Attributes again = Make(list);
    NPError result = browser->New(&failing, again);
    EXPECT_EQ(result, nth == 1 ? NPERR_OUT_OF_MEMORY_ERROR : NPERR_NO_ERROR) << nth;
    if (failing.pdata) {
      EXPECT_EQ(browser->Destroy(&failing), NPERR_NO_ERROR);
    }
    nphost::FailAllocation(0);
    EXPECT_EQ(nphost::Memory().live, 0) << "allocation " << nth << " failed";
    EXPECT_EQ(nphost::Memory().strayFrees, 0) << "allocation " << nth << " failed";
  }
}

}  // namespace
