// The whole way to the program the plug-in starts, and to the settings file that
// names it: the plug-in's code linked into the test, so that the facts Wine cannot
// show (other accounts' rights) come through the trust library's reader seam.
#include <windows.h>

#include <string>
#include <vector>

#include "descriptors.h"
#include "plugin.h"
#include "plugin_fixture.h"

// Runs the plug-in's launch code inside the test process and checks, with one path's access rights
// altered at a time, whether a launcher starts. Each case grants rights through FactsOverride,
// then StartInProcess initialises the plug-in, calls StartLauncher and shuts it down. Launches add
// up over the cases, so the test waits for them to end before it compares the total.
extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs* browserFuncs);
extern "C" NPError WINAPI NP_Shutdown(void);

using namespace descriptors;

namespace {

constexpr ACCESS_MASK kAdd = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

class PluginLaunchChain : public LaunchTest {
 protected:
  // The linked-in copy, started as a browser starts the DLL.
  void StartInProcess() {
    // A local table, so NP_Shutdown has to run before this function returns.
    NPNetscapeFuncs funcs = nphost::BrowserFuncs(nphost::kBrowserVersion);
    ASSERT_EQ(NP_Initialize(&funcs), NPERR_NO_ERROR);
    nphost::Attributes page{{"classpath", "client.jar com/example/App"},
                            {"channel", "ch7"},
                            {"lid", "user1"},
                            {"pswd", "pw9"}};
    StartLauncher(page.Count(), page.Names(), page.Values());
    NP_Shutdown();
  }

  static std::string Parent(const std::string& path) {
    std::string folder = path;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder.substr(0, folder.find_last_of('\\'));
  }
};

TEST_F(PluginLaunchChain, StartsOnlyWhatNoOtherAccountCouldHaveReplaced) {
  struct Case {
    const char* name;
    std::string marked;
    std::vector<Entry> granted;
    bool launches;
  };
  const std::string launcherFolder = Parent(launcherPath);
  const std::string settingsFolder = Parent(settings->path());
  // The same right can lead to different outcomes. Adding files above the launcher replaces
  // nothing on the path, but in the launcher's own folder a new library could be loaded by it.
  const Case cases[] = {
      {"nothing open to others", launcherFolder, {}, true},
      {"a folder above the launcher that others may rename", Parent(launcherFolder),
       {{Kind::Allow, kAuthenticatedUsers, DELETE}}, false},
      {"a folder above the launcher that others may empty", Parent(Parent(launcherFolder)),
       {{Kind::CallbackAllow, kUsers, FILE_DELETE_CHILD}}, false},
      {"a folder above the launcher that others may only add to", Parent(launcherFolder),
       {{Kind::Allow, kUsers, kAdd}}, true},
      {"the launcher's folder, where others may add a library", launcherFolder,
       {{Kind::Allow, kUsers, FILE_ADD_FILE}}, false},
      {"the launcher that others may write", launcherPath, {{Kind::ObjectAllow, kEveryone, FILE_WRITE_DATA}}, false},
      {"the settings folder that others may add to", settingsFolder, {{Kind::Allow, kUsers, kAdd}}, true},
      {"the settings folder that others may rename", settingsFolder, {{Kind::Allow, kUsers, DELETE}}, false},
      {"the settings file with a conditional grant to write", settings->path(),
       {{Kind::CallbackAllow, kUsers, FILE_GENERIC_WRITE}}, false},
  };
  int launches = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that one case's grants do not carry over.
    FactsOverride facts;
    ASSERT_TRUE(facts.Grant(c.marked, c.granted)) << c.marked;
    StartInProcess();
    WaitForLaunchesToEnd();
    if (c.launches) ++launches;
    // A running total: 1 after the first case, still 1 after the two refusals, 2 after the fourth
    // case.
    EXPECT_EQ(LaunchCount(), launches);
  }
}

}  // namespace
