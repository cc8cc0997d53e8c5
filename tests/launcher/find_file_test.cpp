#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "current_folder.h"
#include "launcher_fixture.h"
#include "settings.h"

namespace {

void MakeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

// Names in a folder in the order the system lists them.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

class FindFileUnderFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CurrentFolder() + "\\find-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveTree(root_);
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  }
  void TearDown() override { RemoveTree(root_); }
  void Folder(const std::string& relative) { ASSERT_TRUE(CreateDirectoryA((root_ + "\\" + relative).c_str(), nullptr)); }
  void File(const std::string& relative) { MakeFile(root_ + "\\" + relative); }

  std::string root_;
};

// Which of two entries of root_ the system lists first.
std::string FirstListed(const std::string& folder, const std::string& one, const std::string& other) {
  for (const std::string& name : Listing(folder)) {
    if (name == one || name == other) return name;
  }
  return std::string();
}

TEST_F(FindFileUnderFolderTest, EarlierListedFolderWinsOverDeeperOrLaterEntries) {
  Folder("a");
  File("a\\jvm.dll");
  Folder("jre");
  Folder("jre\\bin");
  Folder("jre\\bin\\client");
  File("jre\\bin\\client\\jvm.dll");
  std::string first = FirstListed(root_, "a", "jre");
  std::string expected = first == "a" ? root_ + "\\a\\jvm.dll" : root_ + "\\jre\\bin\\client\\jvm.dll";
  EXPECT_EQ(FindFileUnderFolder(root_, "jvm.dll"), expected);
  // A trailing backslash on the folder changes nothing.
  EXPECT_EQ(FindFileUnderFolder(root_ + "\\", "jvm.dll"), expected);
}

TEST_F(FindFileUnderFolderTest, SubFolderIsWalkedBeforeTheEntriesListedAfterIt) {
  Folder("sub");
  Folder("sub\\deeper");
  File("sub\\deeper\\CLIENT.JAR");
  File("client.jar");
  std::string expected = FirstListed(root_, "sub", "client.jar") == "sub" ? root_ + "\\sub\\deeper\\CLIENT.JAR"
                                                                          : root_ + "\\client.jar";
  EXPECT_EQ(FindFileUnderFolder(root_, "client.jar"), expected);
}

TEST_F(FindFileUnderFolderTest, FolderNamesMatchAndNearNamesDoNot) {
  File("jvm.dll.bak");
  File("xjvm.dll");
  Folder("one");
  Folder("one\\Jvm.Dll");
  EXPECT_EQ(FindFileUnderFolder(root_, "jvm.dll"), root_ + "\\one\\Jvm.Dll");
  EXPECT_EQ(FindFileUnderFolder(root_, "missing.dll"), "");
  EXPECT_EQ(FindFileUnderFolder(root_ + "\\no-such-folder", "jvm.dll"), "");
}

// The launcher's own folder is empty when its module path did not fit: that must
// not become a walk of the whole current drive from its root.
TEST(FindFileUnderFolder, EmptyFolderSearchesNothing) {
  const std::string name = "root-probe-" + std::to_string(GetCurrentProcessId()) + ".jar";
  const std::string probe = "R:\\" + name;
  MakeFile(probe);
  std::string found;
  {
    CurrentFolderRestorer atTheRoot("R:\\");
    ASSERT_EQ("R:\\", CurrentFolder());
    found = FindFileUnderFolder("", name.c_str());
  }
  DeleteFileA(probe.c_str());
  EXPECT_EQ(found, "");
}

TEST(SettingsFolder, NormalizeFolderEndsInOneAddedBackslash) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\\"},  // no folder from the shell: the root of the current drive
      {"C:\\ProgramData", "C:\\ProgramData\\"},
      {"C:\\ProgramData\\", "C:\\ProgramData\\"},
      {"C:\\a\\\\", "C:\\a\\\\"},  // only one trailing backslash is dropped
  };
  for (const auto& c : cases) {
    std::string folder = c.first;
    NormalizeFolder(folder);
    EXPECT_EQ(folder, c.second) << c.first;
  }
  std::string path = "C:\\x\\\\\\";
  RemoveTrailingBackslashes(path);
  EXPECT_EQ(path, "C:\\x");
}

// Made by make-walk-fixture.sh during the build.
const std::string kWalkFixture = "walk-fixture";

TEST(FindFileUnderFolder, NeverEntersLinksBackIntoTheTree) {
  std::string loops = CurrentFolder() + "\\" + kWalkFixture + "\\loops";
  ASSERT_NE(GetFileAttributesA((loops + "\\deep\\target.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FindFileUnderFolder(loops, "target.txt"), loops + "\\deep\\target.txt");
  // Nothing to find: the whole tree is walked, and the walk ends.
  EXPECT_EQ(FindFileUnderFolder(loops, "absent.txt"), "");
}

TEST(FindFileUnderFolder, PassesOverPathsLongerThanAPathBuffer) {
  std::string chain = CurrentFolder() + "\\" + kWalkFixture + "\\long";
  // Find the deepest level whose file still has a path of at most 259 characters.
  std::string folder = chain;
  int lastFitting = 0;
  for (int level = 1; level <= 12; ++level) {
    char name[64];
    snprintf(name, sizeof name, "\\level-%02d-xxxxxxxxxxx", level);
    folder += name;
    std::string file = folder + "\\at-" + std::to_string(level) + ".txt";
    if (file.size() <= MAX_PATH - 1) {
      lastFitting = level;
      EXPECT_EQ(FindFileUnderFolder(chain, ("at-" + std::to_string(level) + ".txt").c_str()), file);
    } else {
      EXPECT_EQ(FindFileUnderFolder(chain, ("at-" + std::to_string(level) + ".txt").c_str()), "") << level;
    }
  }
  ASSERT_GT(lastFitting, 0);
  ASSERT_LT(lastFitting, 12) << "the fixture chain must reach past a path buffer";
}

}  // namespace
