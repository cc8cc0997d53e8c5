// The settings file names the program every user's browser starts: the plug-in
// believes only a file no other account could have made, and only a full path in it.
#include <windows.h>

#include <string>

#include "current_folder.h"
#include "plugin_fixture.h"

namespace {

nphost::Attributes Page() {
  nphost::Attributes attributes;
  attributes.Add("classpath", "client.jar com/example/App");
  attributes.Add("channel", "ch7");
  attributes.Add("lid", "user1");
  attributes.Add("pswd", "pw9");
  return attributes;
}

using PluginSettingsTrust = LaunchTest;

TEST_F(PluginSettingsTrust, ASettingsFileWithASecondNameStartsNothing) {
  const std::string alias = scratch->path() + "second name.ini";
  ASSERT_TRUE(CreateHardLinkA(alias.c_str(), settings->path().c_str(), nullptr));
  RunInstance(Page());
  DeleteFileA(alias.c_str());
  EXPECT_TRUE(NoLaunch());

  RunInstance(Page());
  EXPECT_EQ(LaunchCount(), 1) << "the same file with one name again";
}

// A relative path would be found from the browser's current folder, often its
// download folder; here that folder holds a program of the recorded name.
TEST_F(PluginSettingsTrust, TheLauncherPathMustBeAFullLocalPath) {
  CurrentFolderRestorer inScratch(scratch->path());
  const std::string name = launcherPath.substr(launcherPath.find_last_of('\\') + 1);
  const std::string relative[] = {name, ".\\" + name};
  for (const std::string& value : relative) {
    SCOPED_TRACE(value);
    settings->Write("[Setup]\r\nlnvelox.exe=" + value + "\r\n");
    RunInstance(Page());
    EXPECT_TRUE(NoLaunch());
  }
}

}  // namespace
