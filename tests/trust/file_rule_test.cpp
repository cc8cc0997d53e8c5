// The rule that decides whether a settings file may be believed, and the facts it
// is given: the trust library's file rule, which the launcher and the plug-in link.

#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "current_folder.h"
#include "descriptors.h"
#include "trust.h"

using namespace trust;
using namespace descriptors;

namespace {

// A file refuses this mask for another account by its write, append and delete bits. DELETE is
// added by hand because none of the three FILE_GENERIC sets contains it.
const ACCESS_MASK kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

// Hides descriptors::Entry inside this namespace, so a plain Entry here means this one and the
// shared type needs its qualifier. It names an entry by its raw ACE type instead of by Kind.
struct Entry {
  const char* who;
  ACCESS_MASK mask;
  // Only ACCESS_DENIED_ACE_TYPE is told apart; any other value is built as a plain allow entry by
  // MakeAcl below.
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;
  BYTE flags = 0;
};

// The defaults describe a plain object with a list, so just the cases about links and about a
// missing list spell out the last fields.
struct TrustCase {
  const char* name;
  const char* owner;
  std::vector<Entry> entries;
  bool trusted;
  bool plain = true;
  bool noList = false;  // no access list at all
};

// An access list holding exactly these entries, in this order.
std::vector<BYTE> MakeAcl(const std::vector<Entry>& entries) {
  // Translates to the shared entry type. objectFlags keeps its default of 0, since neither kind
  // made here carries type GUIDs.
  std::vector<descriptors::Entry> built;
  for (const Entry& e : entries) {
    built.push_back({e.type == ACCESS_DENIED_ACE_TYPE ? Kind::Deny : Kind::Allow, e.who, e.mask, e.flags});
  }
  return descriptors::MakeAcl(built);
}

TEST(FileTrust, OwnerAndAccessListDecide) {
  const Entry ownerFull{kUser, FILE_ALL_ACCESS};
  const Entry adminsFull{kAdministrators, FILE_ALL_ACCESS};
  const Entry systemFull{kSystem, FILE_ALL_ACCESS};
  const TrustCase cases[] = {
      {"the user's own file", kUser, {ownerFull}, true},
      {"administrators' file, the usual protected list", kAdministrators,
       {adminsFull, systemFull, {kUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}}, true},
      {"SYSTEM's file", kSystem, {systemFull, {kEveryone, FILE_GENERIC_READ}}, true},
      {"TrustedInstaller's file", kTrustedInstaller, {{kTrustedInstaller, FILE_ALL_ACCESS}, adminsFull}, true},
      {"another user's file", kOtherUser, {adminsFull}, false},
      {"owned by the Users group", kUsers, {adminsFull}, false},
      {"Users may write (the earlier versions' grant)", kAdministrators, {adminsFull, {kUsers, FILE_ALL_ACCESS}}, false},
      {"Authenticated Users may modify", kAdministrators, {adminsFull, {kAuthenticatedUsers, kModify}}, false},
      {"Everyone generic all", kAdministrators, {adminsFull, {kEveryone, GENERIC_ALL}}, false},
      {"Everyone generic write", kUser, {ownerFull, {kEveryone, GENERIC_WRITE}}, false},
      {"another user may append", kUser, {ownerFull, {kOtherUser, FILE_APPEND_DATA}}, false},
      {"another user may delete", kUser, {ownerFull, {kOtherUser, DELETE}}, false},
      {"another user may change the list", kUser, {ownerFull, {kOtherUser, WRITE_DAC}}, false},
      {"another user may take ownership", kUser, {ownerFull, {kOtherUser, WRITE_OWNER}}, false},
      {"others only read and set attributes", kUser,
       {ownerFull, {kEveryone, FILE_GENERIC_READ | FILE_WRITE_ATTRIBUTES}}, true},
      {"write for others only inherited by children", kUser,
       {ownerFull, {kUsers, FILE_ALL_ACCESS, ACCESS_ALLOWED_ACE_TYPE, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}}, true},
      {"a denial grants nothing", kUser, {{kEveryone, FILE_ALL_ACCESS, ACCESS_DENIED_ACE_TYPE}, ownerFull}, true},
      {"no access list: everyone may do anything", kAdministrators, {}, false, true, true},
      {"a link or a second name", kAdministrators, {adminsFull}, false, false},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sid owner(c.owner);
    std::vector<BYTE> acl = MakeAcl(c.entries);
    // The facts hold bare pointers into owner and acl, so both must live until IsTrusted has
    // answered.
    ObjectFacts facts;
    facts.plain = c.plain;
    facts.owner = owner.get();
    // A null list and an empty one are opposites: null lets every account do anything and is
    // refused, while an empty list grants nobody anything. The entries are therefore dropped here
    // by pointer, not by building an empty list.
    facts.dacl = c.noList ? nullptr : reinterpret_cast<PACL>(acl.data());
    EXPECT_EQ(IsTrusted(facts, TrustRole::File, ProcessUser()), c.trusted);
  }
}

TEST(FileTrust, OnlyFullLocalPaths) {
  // The letter, colon and backslash must stand in the first three places. "C:jvm.dll" fails at its
  // third character, "1:\jvm.dll" at its first, and the share and device spellings fail at once
  // because they start with a backslash.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Program Files\\Velox\\lnvelox.exe", true},
      {"z:\\x", true},
      {"jre\\jvm.dll", false},
      {"lnvelox.exe", false},
      {"C:jvm.dll", false},
      {"\\jre\\jvm.dll", false},
      {"\\\\server\\share\\jvm.dll", false},
      {"\\\\?\\C:\\jvm.dll", false},
      {"\\\\.\\C:\\jvm.dll", false},
      {"1:\\jvm.dll", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsoluteLocalPath(c.first), c.second) << c.first;
}

// Real files: under Wine the user owns everything and the lists come from Unix
// modes, so a file the test makes is trusted; its second name is not.
class FileTrustOnDisk : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  void SetUp() override {
    folder_ = CurrentFolder() + "\\trust-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
    path_ = folder_ + "\\npvelox.ini";
    // The temporary stream closes at the end of this statement. A writer still open would make
    // OpenTrustedFile fail, as it shares reading only, and the file would count as refused.
    std::ofstream(path_, std::ios::binary) << "[Setup]\r\nx=C:\\x\r\n";
  }
  void TearDown() override {
    // Tests replace this global reader, so it is put back here, which also happens when an ASSERT
    // ended the test early.
    g_readObjectFacts = saved_;
    DeleteFileA(path_.c_str());
    DeleteFileA((folder_ + "\\alias.ini").c_str());
    // Removes only an empty folder, so both names of the file have to go first.
    RemoveDirectoryA(folder_.c_str());
  }

  std::string folder_;
  std::string path_;
  // Copied when the fixture is constructed, before a test body can replace the reader.
  ObjectFactsReader saved_ = g_readObjectFacts;
};

TEST_F(FileTrustOnDisk, APlainFileOfTheUserIsHeldAgainstChange) {
  UniqueFile held;
  ASSERT_EQ(OpenTrustedFile(path_, held), FileTrust::Trusted);
  ASSERT_TRUE(held.valid());
  // While held, nobody may write, rename or delete it: the name leads to what was judged.
  HANDLE writer = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  // The writer itself shares everything, so what stops it is the held handle, which shares reading
  // only.
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // Renaming and deleting both need delete access, which the held handle does not share either.
  EXPECT_FALSE(MoveFileA(path_.c_str(), (folder_ + "\\moved.ini").c_str()));
  EXPECT_FALSE(DeleteFileA(path_.c_str()));
  held.reset();

  UniqueFile none;
  // A file that is not there is told apart from one that is refused; other open errors, such as a
  // sharing violation, give Refused.
  EXPECT_EQ(OpenTrustedFile(folder_ + "\\missing.ini", none), FileTrust::Missing);
  EXPECT_FALSE(none.valid());
}

TEST_F(FileTrustOnDisk, ASecondNameIsRefused) {
  // The link raises the file's link count to 2, and facts are plain for a file only at exactly 1.
  // The original name is refused too, though its owner and list are unchanged.
  ASSERT_TRUE(CreateHardLinkA((folder_ + "\\alias.ini").c_str(), path_.c_str(), nullptr));
  UniqueFile held;
  EXPECT_EQ(OpenTrustedFile(path_, held), FileTrust::Refused);
  // The file was opened in order to be judged, so a refusal has to close it again.
  EXPECT_FALSE(held.valid());
}

// What Wine cannot show: a file of another account, or one that others may write.
TEST_F(FileTrustOnDisk, WhatTheFactsSayDecides) {
  g_readObjectFacts = [](HANDLE handle, ObjectSecurity& security) {
    // Static because the facts keep only the pointer, and the rule reads the owner after this
    // function has returned.
    static Sid other(kOtherUser);
    // The real read comes first: it fills in every fact, the owner among them, and would overwrite
    // one set earlier.
    if (!security.Read(handle)) return false;
    security.facts().owner = other.get();
    return true;
  };
  UniqueFile held;
  EXPECT_EQ(OpenTrustedFile(path_, held), FileTrust::Refused);
  // Facts that cannot be read refuse the file before the rule is asked.
  g_readObjectFacts = [](HANDLE, ObjectSecurity&) { return false; };
  EXPECT_EQ(OpenTrustedFile(path_, held), FileTrust::Refused);
}

}  // namespace
