#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "protected_folders.h"
#include "support.h"

namespace {

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::string CurrentUserName() {
  char name[MAX_PATH] = "";
  GetEnvironmentVariableA("UserName", name, sizeof name);
  return name;
}

// The profile folder of another account, from the current user's: its last
// component replaced.
std::string OtherProfile(const std::string& name) {
  std::string profile = ShellFolder(CSIDL_PROFILE);
  return profile.substr(0, profile.find_last_of('\\') + 1) + name + "\\";
}

}  // namespace

TEST(ProtectedFolderTest, DriveRootsAndSpecialFoldersAsWritten) {
  std::string system = ShellFolder(CSIDL_SYSTEM);
  std::string desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
  std::string profile = ShellFolder(CSIDL_PROFILE);
  ASSERT_FALSE(system.empty());
  ASSERT_FALSE(desktop.empty());
  ASSERT_FALSE(profile.empty());

  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {"C:\\", true},
      {"c:\\", true},
      {"C:", true},  // the backslash is added before the test
      {"z:", true},
      {"Q:\\", true},
      {system, true},
      {system + "\\", true},
      {WindowsFolder(), true},
      {profile, true},
      {desktop + "\\", true},
      {system + "\\drivers\\", false},  // below a special folder, not special itself
      {"C:\\velox-tests\\", false},
      // Compared as written: ".." and "." forms are never protected.
      {system + "\\..\\", false},
      {desktop + "\\..\\", false},
      {"C:\\..\\", false},
      {"C:\\.\\", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsProtectedFolder(c.path.c_str())) << c.path;
}

TEST(ProtectedFolderTest, SidTextParsing) {
  struct Case {
    const char* text;
    bool valid;
    BYTE authority[6];
    BYTE count;
    DWORD sub[8];
  };
  const Case cases[] = {
      {"S-1-5-21-11-22-33-1000", true, {0, 0, 0, 0, 0, 5}, 5, {21, 11, 22, 33, 1000}},
      {"S-1-5-18", true, {0, 0, 0, 0, 0, 5}, 1, {18}},
      {"S-1-12-1-4000000000-7", true, {0, 0, 0, 0, 0, 12}, 3, {1, 4000000000u, 7}},
      {"S-1-16909060-2", true, {0, 0, 1, 2, 3, 4}, 1, {2}},  // authority 0x01020304, high byte first
      // Past the eighth sub-authority the fields are ignored.
      {"S-1-5-1-2-3-4-5-6-7-8-9-10", true, {0, 0, 0, 0, 0, 5}, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"S-1-5", false, {}, 0, {}},  // fewer than three numbers
      {"S-1", false, {}, 0, {}},
      {"S-", false, {}, 0, {}},
      {"X-1-5-18", false, {}, 0, {}},
      {".DEFAULT", false, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SidSpec sid;
    ASSERT_EQ(c.valid, ParseSidText(c.text, &sid)) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(0, memcmp(c.authority, sid.authority.Value, 6)) << c.text;
    EXPECT_EQ(c.count, sid.count) << c.text;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.sub[i], sid.subAuthority[i]) << c.text << " field " << i;
  }
}

TEST(ProtectedFolderTest, AccountNamesComeFromTheProfileList) {
  // The prefix's profile list holds the current user's SID, which Wine resolves.
  CollectAccountNames();
  EXPECT_EQ(1u, AccountNames().count(CurrentUserName())) << "current user " << CurrentUserName();
}

TEST(ProtectedFolderTest, OtherProfilesGetTheCurrentUsersSpecialFolders) {
  // Wine knows one account only, so the other names are supplied here.
  std::string user = CurrentUserName();
  ASSERT_FALSE(user.empty());
  std::string desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\";
  std::string suffix = desktop.substr(ShellFolder(CSIDL_PROFILE).size() + 1);  // e.g. Desktop\.
  FolderSet folders = MakeProtectedFolders({"bob", "carol"});

  for (const char* name : {"bob", "carol"}) {
    EXPECT_EQ(1u, folders.count(OtherProfile(name))) << name;
    EXPECT_EQ(1u, folders.count(OtherProfile(name) + suffix)) << name;
  }
  EXPECT_EQ(1u, folders.count(desktop));
  EXPECT_EQ(0u, folders.count(OtherProfile("dave") + suffix));
  EXPECT_EQ(0u, folders.count(ShellFolder(CSIDL_SYSTEM) + "\\bob\\"));
}

TEST(ProtectedFolderTest, VariantsReplaceTheFirstUserSegment) {
  const std::string profile = "C:\\Documents and Settings\\alice\\";
  const std::string segment = "\\alice\\";
  struct Case {
    std::string folder;
    std::vector<std::string> expected;  // besides the folder itself
  };
  const Case cases[] = {
      {"C:\\Documents and Settings\\alice\\Application Data\\",
       {"C:\\Documents and Settings\\bob\\Application Data\\", "C:\\Documents and Settings\\bob.CORP\\Application Data\\"}},
      {"C:\\Documents and Settings\\alice\\", {"C:\\Documents and Settings\\bob\\"}},
      {"c:\\documents and settings\\ALICE\\Desktop\\", {"c:\\documents and settings\\bob\\Desktop\\"}},
      {"C:\\WINDOWS\\Fonts\\", {}},  // outside the profile
  };
  for (const Case& c : cases) {
    FolderSet folders;
    AddSpecialFolder(folders, c.folder, profile, segment, {"bob", "bob.CORP"});
    EXPECT_EQ(1u, folders.count(c.folder)) << c.folder;
    for (const std::string& variant : c.expected) EXPECT_EQ(1u, folders.count(variant)) << c.folder;
    if (c.expected.empty()) {
      EXPECT_EQ(1u, folders.size()) << c.folder;
    }
  }

  // A profile folder that carries a domain suffix has no "\alice\" segment.
  FolderSet folders;
  AddSpecialFolder(folders, "C:\\Users\\alice.CORP\\Desktop\\", "C:\\Users\\alice.CORP\\", segment, {"bob"});
  EXPECT_EQ(1u, folders.size());
}
