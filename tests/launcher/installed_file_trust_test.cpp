// The class archive and the Java VM library judged by their whole way, whichever
// source named them (the settings file, the search under the launcher's folder,
// the built-in path): called in the test, with the facts Wine cannot show (other
// accounts' rights) given through the trust library's reader seam.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "current_folder.h"
#include "descriptors.h"
#include "files.h"
#include "start_client.h"

using namespace descriptors;

namespace {

constexpr ACCESS_MASK kAdd = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
const char kTail[] = " is a link, belongs to another account or may be changed by other users.";

// <scratch>\launcher\lnvelox's folder with jre\bin\client\jvm.dll and client.jar
// found by the search; <scratch>\rt\jvm.dll recorded outside it.
class InstalledFileTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CurrentFolder() + "\\installed-" + std::to_string(GetCurrentProcessId());
    RemoveTree(root_);
    MakeFolders(Path("launcher\\jre\\bin\\client"));
    MakeFolders(Path("rt"));
    WriteFile(Path("launcher\\jre\\bin\\client\\jvm.dll"), "MZ");
    WriteFile(Path("launcher\\client.jar"), "PK");
    WriteFile(Path("rt\\jvm.dll"), "MZ");
  }
  void TearDown() override { RemoveTree(root_); }

  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }

  std::string root_;
};

TEST_F(InstalledFileTrust, EveryFolderOnTheWayIsJudgedWhateverNamedTheFile) {
  const std::string searchedVm = Path("launcher\\jre\\bin\\client\\jvm.dll");
  const std::string recordedVm = Path("rt\\jvm.dll");
  const std::string archive = Path("launcher\\client.jar");
  const std::string missingVm = Path("rt\\none\\jvm.dll");
  const std::string builtIn = Path("launcher\\jre\\bin\\server\\jvm.dll");
  char notFound[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_MOD_NOT_FOUND,
                 LANG_USER_DEFAULT, notFound, sizeof notFound, nullptr);
  struct Case {
    const char* name;
    InstalledFile file;
    InstalledKind kind;
    std::string marked;  // empty: nothing marked
    std::vector<Entry> granted;
    std::string refusal;  // empty: trusted
  };
  const Case cases[] = {
      {"a searched VM library, nothing open to others", {searchedVm, FileSource::Search}, InstalledKind::VmLibrary,
       "", {}, ""},
      {"a VM library whose folder others may add to", {recordedVm, FileSource::Settings}, InstalledKind::VmLibrary,
       Path("rt"), {{Kind::Allow, kUsers, FILE_ADD_FILE}},
       "The start was refused: the folder " + Path("rt") + " on the way to the Java VM library " + recordedVm + kTail},
      {"the launcher's folder, owned, that others may add to", {searchedVm, FileSource::Search},
       InstalledKind::VmLibrary, Path("launcher"), {{Kind::CallbackAllow, kUsers, kAdd}},
       "The start was refused: the folder " + Path("launcher") + " on the way to the Java VM library " + searchedVm +
           kTail},
      {"the folder above the launcher's, which others may only add to", {searchedVm, FileSource::Search},
       InstalledKind::VmLibrary, root_, {{Kind::Allow, kUsers, kAdd}}, ""},
      {"the folder above the launcher's, which others may rename", {archive, FileSource::Settings},
       InstalledKind::ClassArchive, root_, {{Kind::Allow, kUsers, DELETE}},
       "The start was refused: the folder " + root_ + " on the way to the class archive " + archive + kTail},
      {"a class archive others may write", {archive, FileSource::Search}, InstalledKind::ClassArchive, archive,
       {{Kind::ObjectAllow, kEveryone, FILE_APPEND_DATA}},
       "The start was refused: the class archive " + archive + kTail},
      {"a recorded VM library that is not there", {missingVm, FileSource::Settings}, InstalledKind::VmLibrary, "", {},
       "Please check your installation. Cannot load " + missingVm + ". Error=" + notFound},
      {"a class archive that is not there", {Path("launcher\\none.jar"), FileSource::Default},
       InstalledKind::ClassArchive, "", {},
       "The start was refused: the class archive " + Path("launcher\\none.jar") +
           " cannot be read as a Java archive."},
      {"the built-in VM library that is not there", {builtIn, FileSource::Default}, InstalledKind::VmLibrary, "", {},
       "The start was refused: no Java VM is recorded for this installation, and the folder of the built-in one (" +
           builtIn + ") is missing or may be changed by other users."},
      {"the built-in VM library in a folder others may add to", {searchedVm, FileSource::Default},
       InstalledKind::VmLibrary, Path("launcher\\jre\\bin\\client"), {{Kind::Allow, kUsers, FILE_ADD_FILE}},
       "The start was refused: no Java VM is recorded for this installation, and the folder of the built-in one (" +
           searchedVm + ") is missing or may be changed by other users."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactsOverride facts;
    if (!c.marked.empty()) {
      ASSERT_TRUE(facts.Grant(c.marked, c.granted)) << c.marked;
    }
    trust::HeldPath held;
    EXPECT_EQ(InstalledFileRefusal(c.file, c.kind, Path("launcher"), held), c.refusal);
    EXPECT_EQ(held.held(), c.refusal.empty());
  }
}

}  // namespace
