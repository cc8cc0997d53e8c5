// The whole chain of a path, from the first folder below the drive root to the
// file: real folders under Wine, with the facts Wine cannot show (other accounts'
// rights and owners) given through the reader seam.
#include <gtest/gtest.h>

#include <string>

#include "current_folder.h"
#include "descriptors.h"
#include "files.h"
#include "trust.h"

using namespace descriptors;
using trust::FileTrust;

namespace {

// Lets others create files and subfolders in a folder, but holds neither DELETE nor
// FILE_DELETE_CHILD, so cases with this mask test adding apart from renaming and deleting.
constexpr ACCESS_MASK kAdd = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

// <scratch>\above\owned\sub\lib.dll, with "owned" the owned root.
class TrustChain : public ::testing::Test {
 protected:
  // The tree has to exist before a test calls Grant or Own, since both open the real object to
  // learn its identity. The process id keeps runs that share a current folder apart, and the first
  // RemoveTree clears what an earlier run with the same id may have left.
  void SetUp() override {
    root_ = CurrentFolder() + "\\chain-" + std::to_string(GetCurrentProcessId());
    RemoveTree(root_);
    MakeFolders(Path("above\\owned\\sub"));
    WriteFile(Path("above\\owned\\sub\\lib.dll"), "MZ");
  }
  void TearDown() override { RemoveTree(root_); }

  // Joins the text as it is, without resolving anything, so a ".." in the argument reaches the
  // opener unchanged.
  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }

  std::string root_;
};

// Chooses which of the three opening functions a case calls. SharedFile takes no owned root, so
// ownedRoot has no effect in its cases.
enum class Opener { Path, SharedFile, Folder };

// One row: at most one object is marked, and its granted entries come on top of ProtectedList.
// Null and "" mean different things in marked and whyNames, so the two must not be swapped.
struct ChainCase {
  const char* name;
  Opener opener;
  const char* target;     // relative to the scratch folder
  const char* ownedRoot;  // relative; null: none given
  const char* marked;     // relative; null: nothing marked; "": the first folder below the drive root
  std::vector<Entry> granted;
  FileTrust expected;
  const char* whyNames;  // what the reason names, relative; null when trusted
};

const char kFile[] = "above\\owned\\sub\\lib.dll";

// The rows vary one thing at a time. With "above\owned" as owned root, kAdd for Users is Trusted
// on "above" but Refused on "above\owned"; with the owned root moved down to "above\owned\sub",
// the same grant on "above\owned" is Trusted again. DELETE refuses even above the owned root,
// because a renamed folder would lead the path elsewhere.
const ChainCase kChainCases[] = {
    {"nothing open to others", Opener::Path, kFile, "above\\owned", nullptr, {}, FileTrust::Trusted, nullptr},
    {"a folder above that others may rename", Opener::Path, kFile, "above\\owned", "above",
     {{Kind::Allow, kUsers, DELETE}}, FileTrust::Refused, "above"},
    {"a folder above whose entries others may delete", Opener::Path, kFile, "above\\owned", "above",
     {{Kind::Allow, kAuthenticatedUsers, FILE_DELETE_CHILD}}, FileTrust::Refused, "above"},
    {"a folder above that others may only add to", Opener::Path, kFile, "above\\owned", "above",
     {{Kind::Allow, kUsers, kAdd}}, FileTrust::Trusted, nullptr},
    {"the first folder below the drive root counts", Opener::Path, kFile, "above\\owned", "",
     {{Kind::CallbackAllow, kUsers, DELETE}}, FileTrust::Refused, ""},
    {"the owned root that others may add to", Opener::Path, kFile, "above\\owned", "above\\owned",
     {{Kind::Allow, kUsers, kAdd}}, FileTrust::Refused, "above\\owned"},
    {"a folder below the owned root that others may add to", Opener::Path, kFile, "above\\owned", "above\\owned\\sub",
     {{Kind::ObjectAllow, kUsers, FILE_ADD_FILE}}, FileTrust::Refused, "above\\owned\\sub"},
    {"without an owned root the file's own folder is owned", Opener::Path, kFile, nullptr, "above\\owned\\sub",
     {{Kind::Allow, kUsers, FILE_ADD_FILE}}, FileTrust::Refused, "above\\owned\\sub"},
    {"an owned root the file is not in: its own folder is owned", Opener::Path, kFile, "elsewhere",
     "above\\owned\\sub", {{Kind::Allow, kUsers, FILE_ADD_FILE}}, FileTrust::Refused, "above\\owned\\sub"},
    {"above the owned root adding is allowed", Opener::Path, kFile, "above\\owned\\sub", "above\\owned",
     {{Kind::Allow, kUsers, kAdd}}, FileTrust::Trusted, nullptr},
    {"a file others may write", Opener::Path, kFile, "above\\owned", kFile,
     {{Kind::Allow, kEveryone, FILE_WRITE_DATA}}, FileTrust::Refused, kFile},
    {"a shared file's folder that others may add to", Opener::SharedFile, kFile, nullptr, "above\\owned\\sub",
     {{Kind::Allow, kUsers, kAdd}}, FileTrust::Trusted, nullptr},
    {"a shared file's folder that others may rename", Opener::SharedFile, kFile, nullptr, "above\\owned\\sub",
     {{Kind::Allow, kUsers, DELETE}}, FileTrust::Refused, "above\\owned\\sub"},
    {"a folder in its owned root that others may add to", Opener::Folder, "above\\owned\\sub", "above\\owned",
     "above\\owned", {{Kind::Allow, kUsers, FILE_ADD_FILE}}, FileTrust::Refused, "above\\owned"},
    {"a folder outside any owned root that others may add to", Opener::Folder, "above\\owned\\sub", nullptr,
     "above\\owned\\sub", {{Kind::Allow, kUsers, FILE_ADD_FILE}}, FileTrust::Trusted, nullptr},
    {"a missing file", Opener::Path, "above\\owned\\sub\\none.dll", "above\\owned", nullptr, {}, FileTrust::Missing,
     "above\\owned\\sub\\none.dll"},
    {"a missing folder on the way", Opener::Path, "above\\none\\lib.dll", "above", nullptr, {}, FileTrust::Missing,
     "above\\none"},
    {"a folder in the file's place", Opener::Path, "above\\owned\\sub", "above", nullptr, {}, FileTrust::Refused,
     "above\\owned\\sub"},
    {"a file in a folder's place", Opener::Folder, kFile, nullptr, nullptr, {}, FileTrust::Refused, kFile},
};

TEST_F(TrustChain, EveryFolderToTheDriveRootIsJudgedByItsRole) {
  // The search starts at index 3 to pass the backslash of "C:\": C:\work\chain-12 gives C:\work.
  // If the scratch folder itself lies directly below the drive root, find returns npos and substr
  // keeps all of root_.
  const std::string top = root_.substr(0, root_.find('\\', 3));  // the first folder below the drive root
  for (const ChainCase& c : kChainCases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so the mark of one row cannot affect the next.
    FactsOverride facts;
    if (c.marked != nullptr) {
      // Stops the whole test if the object cannot be identified; without its mark the row would
      // judge the real facts and its result would mean nothing.
      ASSERT_TRUE(facts.Grant(c.marked[0] == '\0' ? top : Path(c.marked), c.granted)) << c.marked;
    }
    const std::string target = Path(c.target);
    // A row without an owned root passes an empty string.
    const std::string owned = c.ownedRoot != nullptr ? Path(c.ownedRoot) : std::string();
    trust::HeldPath held;
    FileTrust got = c.opener == Opener::Path         ? trust::OpenTrustedPath(target, owned, held)
                    : c.opener == Opener::SharedFile ? trust::OpenTrustedSharedFile(target, held)
                                                     : trust::OpenTrustedFolder(target, owned, held);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << held.why();
    // Handles may remain only after a Trusted answer; Refused and Missing must both leave nothing
    // held.
    EXPECT_EQ(held.held(), c.expected == FileTrust::Trusted);
    if (c.whyNames != nullptr) {
      const std::string named = c.whyNames[0] == '\0' ? top : Path(c.whyNames);
      // Compares one character more than the name, so the colon fixes where the name ends: a
      // reason starting with "...\above\owned:" does not pass for "...\above".
      EXPECT_EQ(held.why().substr(0, named.size() + 1), named + ":") << held.why();
      EXPECT_EQ(held.where(), named);
    }
  }
}

// Counts the reader's calls to show which elements are judged, then changes only the owner of one
// folder above the owned root.
TEST_F(TrustChain, TheDriveRootIsNotJudgedAndAnOwnerOfAnotherAccountRefuses) {
  FactsOverride facts;
  trust::HeldPath held;
  ASSERT_EQ(trust::OpenTrustedPath(Path(kFile), Path("above\\owned"), held), FileTrust::Trusted) << held.why();
  // One answer for every folder below the root, and one for the file.
  int elements = 0;
  // Each backslash precedes exactly one judged element: C:\t\chain-7\above\owned\sub\lib.dll has
  // six, for t, chain-7, above, owned, sub and lib.dll. Judging the drive root as well would make
  // it seven.
  for (char c : Path(kFile)) elements += c == '\\';
  EXPECT_EQ(facts.asked(), elements);

  // The same held object, still holding the chain from the first call, is passed again, so the
  // last check also shows that a refusal drops what was held before.
  ASSERT_TRUE(facts.Own(Path("above"), kOtherUser));
  EXPECT_EQ(trust::OpenTrustedPath(Path(kFile), Path("above\\owned"), held), FileTrust::Refused);
  EXPECT_EQ(held.why(), Path("above") + ": another account owns it");
  EXPECT_FALSE(held.held());
}

TEST_F(TrustChain, NoFullLocalPathIsRefusedWithoutLookingAtIt) {
  FactsOverride facts;
  trust::HeldPath held;
  const std::string paths[] = {Path("above\\..\\above\\owned\\sub\\lib.dll"), "above\\owned\\sub\\lib.dll",
                               "\\\\?\\" + Path(kFile)};
  for (const std::string& path : paths) {
    EXPECT_EQ(trust::OpenTrustedPath(path, "", held), FileTrust::Refused) << path;
    EXPECT_EQ(trust::OpenTrustedSharedFile(path, held), FileTrust::Refused) << path;
  }
  // Six calls and not one read of an object's facts: the form of the path is checked before that.
  EXPECT_EQ(facts.asked(), 0);
}

// While held, the name leads to what was judged: nobody may write, rename or
// delete the file or a folder on its way, nor move another file into its place;
// reading it stays possible, which is what LoadLibrary and CreateProcess need.
TEST_F(TrustChain, HeldHandlesKeepTheChainUntilReleased) {
  trust::HeldPath held;
  ASSERT_EQ(trust::OpenTrustedPath(Path(kFile), Path("above\\owned"), held), FileTrust::Trusted) << held.why();
  // The source for the replacement attempt below; it lies outside the held chain, so nothing but
  // the target can block that move.
  WriteFile(Path("other.dll"), "MZ other");

  // This reader does not share writing, so it gets in only if the held handle itself has no write
  // access, and only if that handle shares reading.
  HANDLE reader = CreateFileA(Path(kFile).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "a reader is let in";
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // Shares everything, so a failure comes from what the held handle refuses to share and not from
  // this call's own share mode.
  HANDLE writer = CreateFileA(Path(kFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer is let in";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  // Source and destination of one rename; the same list must fail while held and succeed after the
  // release.
  struct Move {
    std::string from, to;
  };
  // From the file up through each folder the fixture made for it, so one element left without a
  // handle would show as a rename that succeeds.
  const Move moves[] = {
      {Path(kFile), Path("moved.dll")},
      {Path("above\\owned\\sub"), Path("moved-sub")},
      {Path("above\\owned"), Path("moved-owned")},
      {Path("above"), Path("moved-above")},
  };
  for (const Move& m : moves) EXPECT_FALSE(MoveFileA(m.from.c_str(), m.to.c_str())) << m.from;
  EXPECT_FALSE(DeleteFileA(Path(kFile).c_str()));
  // Replacing removes the file that has the target name, which the held handle has to prevent just
  // as it prevents DeleteFileA.
  EXPECT_FALSE(MoveFileExA(Path("other.dll").c_str(), Path(kFile).c_str(), MOVEFILE_REPLACE_EXISTING))
      << "another file was moved into the held file's place";

  // The renames that failed above are repeated after this, which shows that the held handles
  // blocked them and not missing rights or a bad path.
  held.reset();
  for (const Move& m : moves) {
    EXPECT_TRUE(MoveFileA(m.from.c_str(), m.to.c_str())) << m.from << " stays blocked after the release";
    // Moves each element back at once, since the final delete looks for the file under its first
    // name.
    MoveFileA(m.to.c_str(), m.from.c_str());
  }
  EXPECT_TRUE(DeleteFileA(Path(kFile).c_str()));
}

}  // namespace
