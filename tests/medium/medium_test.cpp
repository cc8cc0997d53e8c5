/*
 * Builds a small installation medium on disk, breaks it in known ways and compares what
 * CheckMedium, SetBytesToCopy and the command-line program make of it. The fixture holds the
 * script as text in script_; a test edits that text with Replace, and Check() writes it to
 * setup.inf and returns the report. Tests of the program write setup.inf themselves and start the
 * executable through RunTool, which gives back its exit code and printed text. The medium folder
 * and the output file have fixed paths, so two runs at the same time would overwrite each other's
 * files.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "medium.h"
#include "files.h"

namespace {

// Changes the first match only, so `from` must be long enough to hit the intended place. The
// ASSERT leaves this helper but not the calling test: after a failed search the test goes on with
// the text unchanged.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The sample medium's shape, with files of known sizes: 10 + 20 + 30 + 40 + 50.
const char kSoundScript[] =
    "; a comment\r\n"
    "[program]\r\ntitle=Velox Client Setup\r\nmain=Velox Client\r\ninifile=npvelox.ini\r\n"
    "bytestocopy=150\r\nuseProgramFiles=yes\r\n\r\n"
    "[directories]\r\napp=Velox\\Client\r\nruntime=jre\\bin\\client\r\n\r\n"
    "[disks]\r\n1=DISK1\r\n\r\n"
    "[app]\r\n1=1: lnvelox.exe\r\n2=1: client.jar\r\n3=?1: readme.txt\r\n\r\n"
    "[runtime]\r\n1=1: jre\\bin\\client\\*.*\r\n\r\n"
    "[plugins]\r\n1=1: npvelox.dll\r\n\r\n"
    "[DeleteFolders]\r\n1=old\\cache\r\n\r\n"
    "[FilesToRecord]\r\n1=lnvelox.exe\r\n2=client.jar\r\n3=jvm.dll\r\n"
    "[UrlProtocols]\r\n1=velox,lnvelox.exe\r\n";

// A medium folder made for one test and removed after it.
class MediumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A run that was broken off may have left its folder behind; stray files there could match the
    // script's wildcard line and change the total.
    RemoveTree(folder_);
    MakeFolders(folder_ + "jre\\bin\\client");
    WriteFile(folder_ + "lnvelox.exe", std::string(10, 'l'));
    WriteFile(folder_ + "client.jar", std::string(20, 'c'));
    WriteFile(folder_ + "readme.txt", std::string(30, 'r'));
    WriteFile(folder_ + "npvelox.dll", std::string(40, 'n'));
    WriteFile(folder_ + "jre\\bin\\client\\jvm.dll", std::string(50, 'j'));
    // Being empty, this file can be added to a list without moving the total from 150, so a row
    // that lists it does not set off a bytestocopy finding as well.
    WriteFile(folder_ + "extra.txt", "");
    script_ = kSoundScript;
  }
  void TearDown() override {
    // Windows does not remove a folder that is a process's current directory, so the test process
    // steps out of the tree before deleting it.
    SetCurrentDirectoryA("C:\\");
    RemoveTree(folder_);
  }

  // Edits to script_ reach the disk only here. A test that needs setup.inf to be absent, or that
  // runs the program, has to go round this method.
  MediumReport Check() {
    WriteFile(folder_ + "setup.inf", script_);
    return CheckMedium(folder_);
  }

  // Joins the findings in report order, one per line with the severity in front. A sound medium
  // gives the empty string, so comparing with "" rules out warnings as well as errors.
  static std::string Lines(const MediumReport& report) {
    std::string lines;
    for (const MediumFinding& finding : report.findings) {
      lines += (finding.error ? "error: " : "warning: ") + finding.text + "\n";
    }
    return lines;
  }

  // Ends in a backslash because file names are appended to it directly.
  const std::string folder_ = "C:\\velox-tests\\medium\\";
  std::string script_;
};

TEST_F(MediumTest, SoundMediumPassesAndCountsEachListedFileOnce) {
  // The expected 150 is 10 + 20 + 30 from [app], 50 for the jvm.dll matched by the wildcard in
  // [runtime], and 40 from [plugins].
  MediumReport report = Check();
  ASSERT_TRUE(report.readable);
  EXPECT_EQ(Lines(report), "");
  // extra.txt is on the medium but no line lists it; npvelox.dll counts once.
  EXPECT_EQ(report.total, 150);
  // This is the figure the script itself states in bytestocopy, kept apart from the total counted
  // from the files.
  EXPECT_EQ(report.scriptTotal, 150);
}

// One broken medium per row: what is changed, and the one line the check prints.
struct BrokenMedium {
  const char* what;
  // Must occur in kSoundScript exactly, line ends included; the first occurrence is the one
  // replaced.
  const char* from;  // replaced in the sound script by `to`
  const char* to;
  bool error;        // false: a warning, and the check passes
  const char* line;  // the finding, whole or its distinctive part
};

// Each row must cause one finding and no follow-on. The misspelt section shows how: [plugins]
// keeps its own npvelox.dll line and the original line slides under [plugin], so the total stays
// 150 and only the unknown name is reported. The percentages follow from the sizes: 150 of a
// stated 200 bytes stops the bar at 75%, and a stated 75 is used up after 50% of the copy.
const BrokenMedium kBrokenMedia[] = {
    {"a file line matches no file", "3=?1: readme.txt\r\n", "3=?1: readme.txt\r\n4=1: manual.pdf\r\n", true,
     "[app] 4: \"1: manual.pdf\": no file on the medium matches C:\\velox-tests\\medium\\manual.pdf; "
     "the installer passes over the line without a word"},
    {"a directory without its section", "runtime=jre\\bin\\client\r\n",
     "runtime=jre\\bin\\client\r\ndocs=Velox\\Docs\r\n", true,
     "[directories] docs: no section [docs] with a key 1 lists its files; the folder Velox\\Docs is made empty"},
    {"a line without a colon", "3=?1: readme.txt", "3=?1 readme.txt", true,
     "[app] 3: \"?1 readme.txt\" is refused: a file line is flags, the disk number, a colon and a file name of at "
     "most 243 characters; the user sees \"Invalid 'setup.inf' [section]: app\" and nothing is installed"},
    {"a line with disk number 0", "1=1: npvelox.dll", "1=0: npvelox.dll", true,
     "[plugins] 1: \"0: npvelox.dll\" is refused"},
    {"a line after a gap", "3=?1: readme.txt\r\n", "3=?1: readme.txt\r\n5=1: extra.txt\r\n", true,
     "[app] 5: never read: the list is read from key 1 up and ends at key 4, which is missing or empty"},
    {"a line of a disk the script does not list", "3=?1: readme.txt\r\n", "3=?1: readme.txt\r\n4=2: extra.txt\r\n",
     true, "[app] 4: \"2: extra.txt\": a line of disk 2, which [disks] does not list; never installed"},
    {"a line that names no file", "3=?1: readme.txt\r\n", "3=?1: readme.txt\r\n4=1:\r\n", true,
     "[app] 4: \"1:\": names no file, or a disk other than 1 and 2; never installed"},
    {"a folder to remove that climbs out", "1=old\\cache", "1=old\\..\\..\\Other", true,
     "[DeleteFolders] 1: \"old\\..\\..\\Other\" is refused (has a \".\" or \"..\" component); the installer removes "
     "nothing for it and notes that in its log"},
    {"a folder to remove with a drive", "1=old\\cache", "1=D:\\data", true,
     "[DeleteFolders] 1: \"D:\\data\" is refused (carries a drive)"},
    {"a browser signature without a comma", "[FilesToRecord]",
     "[Browsers]\r\n1=Pale Moon palemoon.exe\r\n[FilesToRecord]", true,
     "[Browsers] 1: \"Pale Moon palemoon.exe\" is passed over: a browser signature is a folder-name fragment, a "
     "comma and the program's name, each under 1000 characters"},
    {"a recorded name no line installs", "3=jvm.dll\r\n", "3=jvm.dll\r\n4=java.exe\r\n", true,
     "[FilesToRecord] 4: no file line installs a file named \"java.exe\"; the shared settings file gets no entry "
     "for it"},
    {"a link scheme the browsers own", "1=velox,lnvelox.exe", "1=https,lnvelox.exe", true,
     "[UrlProtocols] 1: \"https,lnvelox.exe\" names a scheme that Windows or the browsers own; the installer "
     "registers nothing for it and notes that in its log"},
    {"a link scheme for a file not installed", "1=velox,lnvelox.exe", "1=velox,velox.exe", true,
     "[UrlProtocols] 1: \"velox,velox.exe\" names a file that no file line installs"},
    {"no title", "title=Velox Client Setup\r\n", "", true,
     "[program] title: missing; the dialog and its messages show no product name"},
    {"a product id that cannot name a key", "title=Velox Client Setup\r\n",
     "title=Velox Client Setup\r\nproductid=Velox/Client\r\n", true,
     "[program] productid=Velox/Client holds one of \\ / : * ? \" < > |; the user sees \"Invalid 'setup.inf' "
     "[section]: [program]\""},
    {"bytestocopy too large", "bytestocopy=150", "bytestocopy=200", true,
     "[program] bytestocopy: 200, but the files the installer copies total 150 bytes; the progress bar stops at 75% "
     "and jumps to 100% at the end (velox-medium total writes the right value)"},
    {"bytestocopy missing", "bytestocopy=150\r\n", "", true,
     "[program] bytestocopy: 0, but the files the installer copies total 150 bytes; the progress bar never shows"},
    {"bytestocopy too small", "bytestocopy=150", "bytestocopy=75", true,
     "the progress bar stands at 99% from about 50% of the copy on"},
    {"no [directories]", "[directories]", "[folders]", true,
     "[directories]: missing or without keys; the user sees \"Invalid 'setup.inf' [section]: [directories]\""},
    {"no disk 1", "[disks]\r\n1=DISK1", "[disks]\r\n1=", true,
     "[disks] 1: missing or empty; the installer copies no file at all"},
    {"a directory after an empty one", "runtime=jre\\bin\\client\r\n",
     "runtime=jre\\bin\\client\r\nnone=\r\nlater=Velox\\Later\r\n", true,
     "[directories] later: never read: the list of directories ends at the empty key none"},
    {"an optional component", "3=?1: readme.txt\r\n", "3=?1: readme.txt\r\n4=!1: extra.txt\r\n", false,
     "[app] 4: \"!1: extra.txt\": marked as an optional component ('!' or '+'), which the installer never selects; "
     "never copied"},
    {"a misspelt section", "[plugins]", "[plugins]\r\n1=1: npvelox.dll\r\n[plugin]", false,
     "[plugin]: the installer reads no such section; a misspelt name?"},
};

TEST_F(MediumTest, EachBrokenMediumGetsItsOneLine) {
  for (const BrokenMedium& broken : kBrokenMedia) {
    SCOPED_TRACE(broken.what);
    // Replace edits in place, so without this reset the damage of earlier rows would add up.
    script_ = kSoundScript;
    Replace(script_, broken.from, broken.to);
    MediumReport report = Check();
    ASSERT_TRUE(report.readable);
    // Guards the index below, and also catches a row whose `from` was not found: the sound script
    // then gives no finding. As an ASSERT it ends the test, so later rows are not tried.
    ASSERT_EQ(report.findings.size(), 1u) << Lines(report);
    EXPECT_EQ(report.findings[0].error, broken.error);
    EXPECT_NE(report.findings[0].text.find(broken.line), std::string::npos) << Lines(report);
  }
}

TEST_F(MediumTest, RefusedLinesAreAllNamedAndAFullDiskOnce) {
  // Breaks two lines of one section in different ways, the first without a colon and the second
  // without a disk number, to show that the check goes on after the first refusal.
  Replace(script_, "1=1: npvelox.dll", "1=1 npvelox.dll\r\n2=x: y");
  std::string many = "[runtime]\r\n";
  for (int n = 1; n <= 205; ++n) many += std::to_string(n) + "=1: extra.txt\r\n";
  Replace(script_, "[runtime]\r\n1=1: jre\\bin\\client\\*.*\r\n", many);
  MediumReport report = Check();
  // Compares the whole text, so order and number of findings count. The jvm.dll line appears
  // because the long list took the place of the wildcard that installed it.
  EXPECT_EQ(Lines(report),
            "error: [runtime] 198: \"1: extra.txt\": disk 1 already has 200 files; the user sees \"There are too "
            "many files to be copied from the installation disks.\" and nothing is installed\n"
            "error: [plugins] 1: \"1 npvelox.dll\" is refused: a file line is flags, the disk number, a colon and a "
            "file name of at most 243 characters; the user sees \"Invalid 'setup.inf' [section]: plugins\" and "
            "nothing is installed\n"
            "error: [plugins] 2: \"x: y\" is refused: a file line is flags, the disk number, a colon and a file "
            "name of at most 243 characters; the user sees \"Invalid 'setup.inf' [section]: plugins\" and nothing "
            "is installed\n"
            "error: [FilesToRecord] 3: no file line installs a file named \"jvm.dll\"; the shared settings file gets "
            "no entry for it\n");
}

TEST_F(MediumTest, UnreadableMedia) {
  // Calls CheckMedium directly, as Check() would first write a setup.inf.
  EXPECT_FALSE(CheckMedium("C:\\velox-tests\\no-such-medium").readable);
  DeleteFileA((folder_ + "setup.inf").c_str());
  MediumReport report = CheckMedium(folder_);
  EXPECT_FALSE(report.readable);
  // A medium that cannot be read still carries a finding that says why.
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_NE(report.findings[0].text.find("the user sees \"The installation file 'setup.inf' is missing.\""),
            std::string::npos)
      << report.findings[0].text;
}

// The rows fix these rules: section and key match in any case, the key's spelling and the blanks
// before the equals sign stay, and the blanks around the old value go. A [program] without the key
// gets it right below its header, and a script without [program] gets the section at its end,
// after a line end if the last line lacks one. Added lines use the script's own kind of line end,
// or a bare \n for an empty script. The same key in [other] is left alone.
TEST(SetBytesToCopy, ChangesOnlyTheValue) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"; c\r\n[Program]\r\ntitle=T\r\n BytesToCopy = 12 \r\nmain=M\r\n[other]\r\nbytestocopy=1\r\n",
       "; c\r\n[Program]\r\ntitle=T\r\n BytesToCopy =4096\r\nmain=M\r\n[other]\r\nbytestocopy=1\r\n"},
      {"[other]\nbytestocopy=1\n[program]\ntitle=T\n", "[other]\nbytestocopy=1\n[program]\nbytestocopy=4096\ntitle=T\n"},
      {"[app]\r\n1=1: a.exe", "[app]\r\n1=1: a.exe\r\n[program]\r\nbytestocopy=4096\r\n"},
      {"", "[program]\nbytestocopy=4096\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SetBytesToCopy(c.script, 4096), c.expected) << c.script;
}

// The program itself: its exit codes, and total making a medium pass.
int RunTool(const std::string& arguments, std::string* output) {
  std::string outputPath = "C:\\velox-tests\\medium-output.txt";
  // The child can write to the file only if the handle is inheritable and CreateProcessA is told
  // to pass handles on; both are needed.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  // Both streams share one handle and so one file position; errors and normal output land in the
  // same file without overwriting each other.
  startup.hStdError = file;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string commandLine = "\"" VELOX_MEDIUM_EXE "\" " + arguments;
  // CreateProcessA takes a pointer to writable, zero-terminated characters, hence the copy with
  // its own terminator.
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  PROCESS_INFORMATION process = {};
  // Stays -1 if the program cannot be started, which differs from the codes 0, 1 and 2 the tests
  // expect. If it is still running after the 60 seconds, the code read is STILL_ACTIVE (259),
  // which matches none of them either.
  DWORD code = static_cast<DWORD>(-1);
  if (CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Must come before the deletion below: the file was opened without delete sharing, so
  // DeleteFileA would fail while this handle is open.
  CloseHandle(file);
  if (output != nullptr) *output = ReadFile(outputPath);
  DeleteFileA(outputPath.c_str());
  return static_cast<int>(code);
}

TEST_F(MediumTest, ProgramCheckTotalAndExitCodes) {
  Replace(script_, "bytestocopy=150", "bytestocopy=7");
  WriteFile(folder_ + "setup.inf", script_);
  std::string output;
  // Exit code 1 means the medium was read and has errors. The folder is passed without quotes,
  // which works because its path has no blanks; a closing quote right after its final backslash
  // would be taken as an escaped one.
  EXPECT_EQ(RunTool("check " + folder_, &output), 1);
  EXPECT_NE(output.find("error: [program] bytestocopy: 7, but"), std::string::npos) << output;
  EXPECT_NE(output.find("1 error(s), 0 warning(s)"), std::string::npos) << output;

  // Besides printing the sum on its first line, total rewrites setup.inf, on which the checks
  // below depend.
  EXPECT_EQ(RunTool("total " + folder_, &output), 0);
  EXPECT_EQ(output.substr(0, output.find_first_of("\r\n")), "150");
  std::string expected = kSoundScript;
  // The 7 was the only difference from the sound script, so putting 150 in its place must restore
  // the text byte for byte.
  EXPECT_EQ(ReadFile(folder_ + "setup.inf"), expected);
  EXPECT_EQ(RunTool("check " + folder_, &output), 0) << output;

  EXPECT_EQ(RunTool("check C:\\velox-tests\\no-such-medium", nullptr), 2);
  // The misspelt command is deliberate: an unknown command gives 2, the same code as a medium that
  // cannot be read.
  EXPECT_EQ(RunTool("chekc " + folder_, nullptr), 2);
}

// The launcher loads the runtime's jvm.dll into its own process: a pair of two
// machines is an error; each program file is listed with its machine.
TEST_F(MediumTest, LauncherAndVmOfDifferentMachinesAreAnError) {
  const struct {
    WORD launcher, vm;
    const char* error;  // empty: none
  } cases[] = {
      {IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_I386, ""},
      {IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_AMD64, ""},
      {IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_AMD64,
       "error: [runtime] 1: \"1: jre\\bin\\client\\*.*\": the Java VM library "
       "C:\\velox-tests\\medium\\jre\\bin\\client\\jvm.dll is x64, but the launcher "
       "C:\\velox-tests\\medium\\lnvelox.exe ([app] 1: \"1: lnvelox.exe\") is i386; the launcher refuses to load "
       "it and the client never starts\n"},
      {IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386, "the Java VM library "
       "C:\\velox-tests\\medium\\jre\\bin\\client\\jvm.dll is i386, but the launcher "
       "C:\\velox-tests\\medium\\lnvelox.exe ([app] 1: \"1: lnvelox.exe\") is x64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.launcher) + " " + std::to_string(c.vm));
    // The sizes stay those of the sound medium, so bytestocopy still fits.
    WriteFile(folder_ + "lnvelox.exe", PeHeaders(c.launcher, 100));
    WriteFile(folder_ + "jre\\bin\\client\\jvm.dll", PeHeaders(c.vm, 500));
    // The two program files now have 100 and 500 bytes, so the sum is 100 + 20 + 30 + 500 + 40 =
    // 690; with 150 left in place a bytestocopy finding would join the expected one.
    Replace(script_, "bytestocopy=150", "bytestocopy=690");
    MediumReport report = Check();
    // Puts back "bytestocopy=150", which the next Replace searches for, both in the next row and
    // after the loop.
    script_ = kSoundScript;
    if (c.error[0] == '\0') {
      EXPECT_EQ(Lines(report), "");
    } else {
      ASSERT_EQ(report.findings.size(), 1u) << Lines(report);
      EXPECT_NE(Lines(report).find(c.error), std::string::npos) << Lines(report);
    }
  }

  // The program lists them in the order they are copied, before its findings:
  // npvelox.dll is named like a program but is none; readme.txt is no program.
  Replace(script_, "bytestocopy=150", "bytestocopy=690");
  // The files on disk are still those of the last row, an x64 launcher with an i386 VM, which
  // explains the machines expected below and the exit code 1.
  WriteFile(folder_ + "setup.inf", script_);
  std::string output;
  EXPECT_EQ(RunTool("check " + folder_, &output), 1) << output;
  size_t at = 0;
  for (const char* line : {"program: lnvelox.exe: x64", "program: jre\\bin\\client\\jvm.dll: i386",
                           "program: npvelox.dll: no PE file", "error: [runtime] 1: ", "1 error(s), 0 warning(s)"}) {
    // Searching on from the previous match makes the order count: a line printed too early is not
    // found.
    at = output.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << output;
  }
  EXPECT_EQ(output.find("readme.txt"), std::string::npos) << output;
}

}  // namespace
