// The real lnvelox.exe, run under Wine with testjvm.dll as its Java VM library:
// what the VM is given, what the user is told, and how the process ends.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "launcher_fixture.h"
#include "ui_driver.h"
#include "wait.h"
#include "zip_writer.h"

namespace {

constexpr DWORD kTimeoutMs = 20000;

#ifdef _WIN64
const char kClassArchiveDefault[] = "C:\\Program Files\\KVQ on the Web\\BRISK\\client.jar";
const char kVmLibraryDefault[] = "C:\\Program Files\\KVQ on the Web\\BRISK\\jre\\bin\\server\\jvm.dll";
const WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
const WORD kOtherMachine = IMAGE_FILE_MACHINE_I386;
const char kOwnMachineText[] = "64-bit (x64)";
const char kOtherMachineText[] = "32-bit (x86)";
#else
const char kClassArchiveDefault[] = "C:\\Program Files (x86)\\KVQ on the Web\\BRISK\\client.jar";
const char kVmLibraryDefault[] = "C:\\Program Files (x86)\\KVQ on the Web\\BRISK\\jre\\bin\\client\\jvm.dll";
const WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
const WORD kOtherMachine = IMAGE_FILE_MACHINE_AMD64;
const char kOwnMachineText[] = "32-bit (x86)";
const char kOtherMachineText[] = "64-bit (x64)";
#endif
const char kNoConstructorFormat[] =
    "%s: The application class has no such constructor which takes in an array of Strings.";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// The system's text for `error` with its inserts as the launcher fills them:
// %1 is the library.
std::string SystemText(DWORD error, const std::string& library) {
  char text[1024] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, LANG_USER_DEFAULT, text,
                 sizeof text, nullptr);
  std::string filled = text;
  for (size_t at = filled.find("%1"); at != std::string::npos; at = filled.find("%1", at + library.size())) {
    filled.replace(at, 2, library);
  }
  return filled;
}

struct Words {
  std::string classPathKey = "app.jar";
  std::string className = "com/example/App";
  std::string channel = "ch1";
  std::string loginId = "user1";
  std::string password = "secret";
  std::vector<std::string> extras;

  std::string Line() const {
    std::string line = classPathKey + " " + className + " " + channel + " " + loginId + " " + password;
    for (const std::string& extra : extras) line += " " + extra;
    return line;
  }
};

// The whole record testjvm.dll writes for a start that creates the object.
std::vector<std::string> SuccessRecord(const std::string& classPath, const Words& words, size_t extraCount) {
  std::vector<std::string> r = {
      "JNI_CreateJavaVM version=0x00010002 nOptions=4 ignoreUnrecognized=1",
      "option 0: -Djava.compiler=NONE",
      "option 1: -Djava.class.path=" + classPath,
      "option 2: -Xincgc",
      "option 3: -Dswing.noxp=true",
      "-> JNI_OK",
      "NewString \"-channel:" + words.channel + "\" -> string1",
      "FindClass \"java/lang/String\" -> class1",
      "NewObjectArray " + std::to_string(extraCount + 3) + " class1 string1 -> array1",
  };
  std::vector<std::string> elements = {"-channel:" + words.channel};
  int string = 2;
  auto add = [&](const std::string& text, size_t index) {
    std::string label = "string" + std::to_string(string++);
    r.push_back("NewString \"" + text + "\" -> " + label);
    r.push_back("SetObjectArrayElement array1 " + std::to_string(index) + " " + label);
    elements.push_back(text);
  };
  for (size_t i = 0; i < extraCount; ++i) add(words.extras[i], i + 1);
  add("-lid:" + words.loginId, extraCount + 1);
  add("-pswd:" + words.password, extraCount + 2);
  r.push_back("FindClass \"" + words.className + "\" -> class2");
  r.push_back("GetMethodID class2 \"<init>\" \"([Ljava/lang/String;)V\" -> method1");
  r.push_back("NewObject class2 method1 array1 -> object1");
  for (size_t i = 0; i < elements.size(); ++i) r.push_back("argument " + std::to_string(i) + ": " + elements[i]);
  return r;
}

class LauncherRun : public LauncherProcessTest {
 protected:
  LauncherRun() : LauncherProcessTest("launch") {}

  // testjvm.dll as relative\jvm.dll; failAt as testjvm.ini's fail value.
  void InstallVm(const std::string& relative, const std::string& failAt = "") {
    MakeFolders(Path(relative));
    ASSERT_TRUE(CopyFileA(WindowsPath(TESTJVM_DLL).c_str(), Path(relative + "\\jvm.dll").c_str(), FALSE));
    if (!failAt.empty()) {
      ASSERT_TRUE(WritePrivateProfileStringA("testjvm", "fail", failAt.c_str(), Path(relative + "\\testjvm.ini").c_str()));
    }
  }

  // The usual installation: both paths recorded under the keys the launcher reads.
  void InstallRecorded(const std::string& failAt = "") {
    InstallVm("rt", failAt);
    MakeFolders(Path("app"));
    ASSERT_TRUE(zipfile::WriteClientArchive(Path("app\\client.jar")));
    Setting("app.jar", Path("app\\client.jar"));
    Setting("jvm.dll", Path("rt\\jvm.dll"));
  }

  // The one message box the launcher shows; pressed OK. The password never shows.
  ui::MessageBoxInfo TakeMessage(const std::string& password = "secret") {
    ui::MessageBoxInfo box;
    EXPECT_TRUE(ui::WaitForMessageBox(process_.dwProcessId, kTimeoutMs, &box)) << "no message box";
    if (box.window == nullptr) return box;
    std::vector<ui::ButtonInfo> buttons = ui::ListButtons(box.window);
    EXPECT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(buttons.size() == 1 && buttons[0].id == IDOK);
    EXPECT_EQ(box.text.find(password), std::string::npos) << box.text;
    EXPECT_EQ(box.caption.find(password), std::string::npos) << box.caption;
    EXPECT_TRUE(ui::PressButton(box.window, IDOK));
    return box;
  }

  std::vector<std::string> Record(const std::string& vmFolder = "rt") {
    return Lines(ReadFile(Path(vmFolder + "\\testjvm-record.txt")));
  }

  // The record grows while the launcher runs; wait until it has this line.
  bool WaitForRecordLine(const std::string& line, const std::string& vmFolder = "rt") {
    return WaitUntil([&] { return HasLine(Record(vmFolder), line); }, kTimeoutMs, 100);
  }

  // After a successful start the launcher idles in its message loop behind a
  // hidden window; closing that window ends it with exit code 0.
  void ExpectRunningThenClose() {
    HWND window = ui::WaitForTopLevelWindow(process_.dwProcessId, "START Class", "", kTimeoutMs);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(ui::NoMessageBoxOnceIdle(process_.hProcess, process_.dwProcessId, kTimeoutMs));
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCode(), 0u);
  }
};

TEST_F(LauncherRun, CreatesTheClientWithOptionsAndArgumentsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> extras;
    size_t used;
  };
  std::vector<std::string> many;
  for (int i = 1; i <= 45; ++i) many.push_back("-x" + std::to_string(i) + ":" + std::to_string(i));
  const Case cases[] = {
      {"no extra arguments", {}, 0},
      {"two extra arguments", {"-a:1", "-b:2"}, 2},
      {"45 extra words, 40 used", many, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRecorded();
    Words words;
    words.extras = c.extras;
    Start(words.Line());
    ASSERT_TRUE(WaitForRecordLine("NewObject class2 method1 array1 -> object1"));
    ExpectRunningThenClose();
    EXPECT_EQ(Record(), SuccessRecord(Path("app\\client.jar"), words, c.used));
    EndRun();
    DeleteFileA(Path("rt\\testjvm-record.txt").c_str());
  }
}

TEST_F(LauncherRun, EveryFailureAfterTheVmStartsIsReportedAndEndsTheLauncher) {
  struct Case {
    const char* failAt;
    const char* text;  // empty: no message at all
    const char* lastCallLine;
  };
  const Case cases[] = {
      {"JNI_CreateJavaVM", "", "-> JNI_ERR"},
      {"NewString:1", "s_pEnv->NewStringUTF failed with -channel:ch1", "NewString \"-channel:ch1\" -> null"},
      {"FindClass:1", "The Java VM could not make the application's argument list.",
       "FindClass \"java/lang/String\" -> null"},
      {"NewObjectArray", "The Java VM could not make the application's argument list.",
       "NewObjectArray 4 class1 string1 -> null"},
      {"FindClass:2", "Java VM was unable to find application class com/example/App.  Please check the classpath.",
       "FindClass \"com/example/App\" -> null"},
      {"GetMethodID",
       "com/example/App: The application class has no such constructor which takes in an array of Strings.",
       "GetMethodID class2 \"<init>\" \"([Ljava/lang/String;)V\" -> null"},
      {"NewObject", "com/example/App: The Java VM failed to instantiate an application class.",
       "NewObject class2 method1 array1 -> null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    InstallRecorded(c.failAt);
    Words words;
    words.extras = {"-a:1"};
    Start(words.Line());
    if (*c.text != '\0') {
      ui::MessageBoxInfo box = TakeMessage();
      EXPECT_EQ(box.caption, "Tessaly");
      EXPECT_EQ(box.text, c.text);
    }
    EXPECT_EQ(ExitCode(), 0u);
    // The launcher makes no call after the failed one.
    std::string last;
    for (const std::string& line : Record()) {
      if (line.rfind("argument ", 0) != 0) last = line;
    }
    EXPECT_EQ(last, c.lastCallLine);
    EndRun();
    DeleteFileA(Path("rt\\testjvm-record.txt").c_str());
  }
}

TEST_F(LauncherRun, LaterStringFailuresBecomeNullElements) {
  InstallRecorded("NewString:3");  // the login id's, after one extra argument
  Words words;
  words.extras = {"-a:1"};
  Start(words.Line());
  ASSERT_TRUE(WaitForRecordLine("NewObject class2 method1 array1 -> object1"));
  ExpectRunningThenClose();
  std::vector<std::string> record = Record();
  EXPECT_TRUE(HasLine(record, "NewString \"-lid:user1\" -> null"));
  EXPECT_TRUE(HasLine(record, "SetObjectArrayElement array1 2 null"));
  EXPECT_TRUE(HasLine(record, "argument 2: null"));
  EXPECT_TRUE(HasLine(record, "argument 3: -pswd:secret"));
}

TEST_F(LauncherRun, VmLibraryThatCannotBeLoadedIsNamedWithTheSystemsReason) {
  std::string missing = Path("nothing here\\jvm.dll");
  Setting("jvm.dll", missing);
  Start(Words().Line());
  ui::MessageBoxInfo box = TakeMessage();
  EXPECT_EQ(ExitCode(), 0u);

  ASSERT_EQ(LoadLibraryA(missing.c_str()), nullptr);
  DWORD error = GetLastError();
  char reason[1024] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, LANG_USER_DEFAULT,
                 reason, sizeof reason, nullptr);
  ASSERT_NE(reason[0], '\0');
  EXPECT_EQ(box.caption, "Tessaly");
  EXPECT_EQ(box.text, "Please check your installation. Cannot load " + missing + ". Error=" + reason);
}

TEST_F(LauncherRun, LibraryWithoutTheVmEntryIsReportedAsTheWrongVersion) {
  MakeFolders(Path("rt"));
  ASSERT_TRUE(CopyFileA(WindowsPath(NOTJVM_DLL).c_str(), Path("rt\\jvm.dll").c_str(), FALSE));
  Setting("jvm.dll", Path("rt\\jvm.dll"));
  Start(Words().Line());
  ui::MessageBoxInfo box = TakeMessage();
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(box.caption, "Missing library");
  EXPECT_EQ(box.text, "Please check your Tessaly installation.  It contains the incorrect version of " +
                          Path("rt\\jvm.dll"));
}

TEST_F(LauncherRun, UnrecordedFilesAreSearchedUnderTheLauncherFolderThenDefaulted) {
  // No settings file at all: both files are found under the launcher's folder,
  // the archive by the name client.jar whatever word 1 says.
  InstallVm("jre\\bin\\client");
  MakeFolders(Path("lib\\app"));
  ASSERT_TRUE(zipfile::WriteClientArchive(Path("lib\\app\\client.jar")));
  Words words;
  words.classPathKey = "other.jar";
  Start(words.Line());
  ASSERT_TRUE(WaitForRecordLine("NewObject class2 method1 array1 -> object1", "jre\\bin\\client"));
  ExpectRunningThenClose();
  EXPECT_EQ(Record("jre\\bin\\client").at(2), "option 1: -Djava.class.path=" + Path("lib\\app\\client.jar"));
  EndRun();

  // No archive anywhere and no key for it: the built-in default, which is not there,
  // so no class of it can be shown to exist.
  DeleteFileA(Path("lib\\app\\client.jar").c_str());
  DeleteFileA(Path("jre\\bin\\client\\testjvm-record.txt").c_str());
  Setting("app.jar", "");
  const std::string noArchive =
      std::string("The start was refused: the class archive ") + kClassArchiveDefault + " cannot be read as a Java archive.";
  Start(words.Line());
  EXPECT_EQ(TakeMessage().text, noArchive);
  EXPECT_EQ(ExitCode(), 0u);
  EndRun();

  // Recorded paths too long for a path buffer are passed over, not cut short.
  const std::string tooLong = "C:\\" + std::string(MAX_PATH, 'x');
  Setting("other.jar", tooLong);
  Setting("jvm.dll", tooLong);
  Start(words.Line());
  EXPECT_EQ(TakeMessage().text, noArchive);
  EXPECT_FALSE(Exists(Path("jre\\bin\\client\\testjvm-record.txt"))) << "the VM was started";
}

TEST_F(LauncherRun, FewerThanFiveWordsStartNoVm) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "class-path key, application class, channel, login id and password"},
      {"  app.jar  ", "application class, channel, login id and password"},
      {"app.jar com/example/App ch1 user1", "password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    InstallRecorded();
    Start(c.first);
    ui::MessageBoxInfo box = TakeMessage();
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.text, std::string("This program is started from a web page. Its command line lacks the ") +
                            c.second + ".");
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt")));
    EndRun();
  }
}

TEST_F(LauncherRun, TextsThatWouldNotFitAreRefusedNotCut) {
  // The longest values whose texts still fit 2000 characters pass whole.
  const size_t longestClass = 1999 - (sizeof kNoConstructorFormat - 1 - 2);
  Words fitting;
  fitting.channel = std::string(1990, 'c');
  fitting.loginId = std::string(1994, 'l');
  fitting.password = std::string(1993, 'p');
  fitting.className = std::string(longestClass, 'K');
  InstallRecorded("GetMethodID");
  ASSERT_TRUE(zipfile::Write(Path("app\\client.jar"), zipfile::Make({fitting.className + ".class"})));
  Start(fitting.Line());
  ui::MessageBoxInfo box = TakeMessage(fitting.password);
  EXPECT_EQ(box.text, fitting.className + (kNoConstructorFormat + 2));
  EXPECT_EQ(ExitCode(), 0u);
  std::vector<std::string> record = Record();
  EXPECT_TRUE(HasLine(record, "NewString \"-channel:" + fitting.channel + "\" -> string1"));
  EXPECT_TRUE(HasLine(record, "NewString \"-lid:" + fitting.loginId + "\" -> string2"));
  EXPECT_TRUE(HasLine(record, "NewString \"-pswd:" + fitting.password + "\" -> string3"));
  EXPECT_TRUE(HasLine(record, "FindClass \"" + fitting.className + "\" -> class2"));
  EndRun();
  DeleteFileA(Path("rt\\testjvm-record.txt").c_str());

  struct Case {
    const char* what;
    void (*lengthen)(Words&);
  };
  const Case cases[] = {
      {"channel", [](Words& w) { w.channel += 'c'; }},
      {"login id", [](Words& w) { w.loginId += 'l'; }},
      {"password", [](Words& w) { w.password += 'p'; }},
      {"application class name", [](Words& w) { w.className += 'K'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Words words = fitting;
    c.lengthen(words);
    Start(words.Line());
    ui::MessageBoxInfo refused = TakeMessage(words.password);
    EXPECT_EQ(refused.caption, "Tessaly");
    EXPECT_EQ(refused.text,
              std::string("The start was refused: the ") + c.what + " given to the launcher is too long.");
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt")));
    EndRun();
  }
}

// Words 1 and 2 come from a web page: only a Java archive goes on the class path,
// and only an application class outside the platform's own packages is created.
TEST_F(LauncherRun, ClassPathKeyAndClassTheLauncherRefuses) {
  const char kNotAnArchive[] =
      "The start was refused: the class-path key given to the launcher does not name a Java archive.";
  const char kNotAClass[] = "The start was refused: the application class given to the launcher is not one it may start.";
  struct Case {
    const char* key;
    const char* className;
    const char* refusal;  // null: the client object is created
  };
  const Case cases[] = {
      {"npvelox.ini", "com/example/App", kNotAnArchive},
      {"kvqwpsi.ini", "com/example/App", kNotAnArchive},
      {"jvm.dll", "com/example/App", kNotAnArchive},
      {"client.jar.ini", "com/example/App", kNotAnArchive},
      {".jar", "com/example/App", kNotAnArchive},
      {"app.jar", "java/lang/Thread", kNotAClass},
      {"app.jar", "java.lang.ProcessBuilder", kNotAClass},
      {"app.jar", "javax/swing/JFrame", kNotAClass},
      {"app.jar", "jdk/internal/misc/Unsafe", kNotAClass},
      {"app.jar", "sun.misc.Unsafe", kNotAClass},
      {"app.jar", "com/sun/jndi/ldap/Obj", kNotAClass},
      {"app.jar", "com.sun/tools/Main", kNotAClass},
      {"app.jar", "[Ljava/lang/String;", kNotAClass},
      {"app.jar", "com/example/", kNotAClass},
      {"app.jar", "com//App", kNotAClass},
      {"app.jar", "/App", kNotAClass},
      {"app.jar", "com/1example/App", kNotAClass},
      {"app.jar", "com/exa-mple/App", kNotAClass},
      {"app.jar", "com\\example\\App", kNotAClass},
      {"APP.ZIP", "com.example.App", nullptr},
      {"app.Jar", "com/example/App$Inner_2", nullptr},
      {"app.jar", "javaapp/sunny/com/sun", nullptr},
      {"app.jar", "sun", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.className);
    InstallRecorded();
    Setting(c.key, Path("app\\client.jar"));
    Words words;
    words.classPathKey = c.key;
    words.className = c.className;
    Start(words.Line());
    if (c.refusal) {
      ui::MessageBoxInfo box = TakeMessage();
      EXPECT_EQ(box.caption, "Tessaly");
      EXPECT_EQ(box.text, c.refusal);
      EXPECT_EQ(ExitCode(), 0u);
      EXPECT_FALSE(Exists(Path("rt\\testjvm-record.txt"))) << "the VM was started";
    } else {
      ASSERT_TRUE(WaitForRecordLine("NewObject class2 method1 array1 -> object1"));
      ExpectRunningThenClose();
      EXPECT_EQ(Record(), SuccessRecord(Path("app\\client.jar"), words, 0));
    }
    EndRun();
    DeleteFileA(Path("rt\\testjvm-record.txt").c_str());
  }
}

// The browser's current folder, often its download folder, may hold a library of
// the name the VM library imports: the copy beside the VM library is the one taken.
// (That the launcher also takes the current folder out of the search for every
// other load cannot be shown here: Wine treats an empty DLL directory as none set
// and keeps searching the current folder.)
TEST_F(LauncherRun, VmLibraryDependenciesComeFromBesideItNotFromTheCurrentFolder) {
  const std::string downloads = Path("downloads");
  MakeFolders(downloads);
  ASSERT_TRUE(CopyFileA(WindowsPath(VMCOMPANION_DLL).c_str(), (downloads + "\\vmcompanion.dll").c_str(), FALSE));
  MakeFolders(Path("rt"));
  ASSERT_TRUE(CopyFileA(WindowsPath(COMPANIONJVM_DLL).c_str(), Path("rt\\jvm.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(WindowsPath(VMCOMPANION_DLL).c_str(), Path("rt\\vmcompanion.dll").c_str(), FALSE));
  MakeFolders(Path("app"));
  ASSERT_TRUE(zipfile::WriteClientArchive(Path("app\\client.jar")));
  Setting("app.jar", Path("app\\client.jar"));
  Setting("jvm.dll", Path("rt\\jvm.dll"));

  Start(Words().Line(), downloads.c_str());
  ASSERT_TRUE(WaitForRecordLine("NewObject class2 method1 array1 -> object1"));
  ExpectRunningThenClose();
  EXPECT_EQ(ReadFile(Path("rt\\companion-record.txt")), Path("rt\\vmcompanion.dll") + "\n");
  EXPECT_FALSE(Exists(downloads + "\\companion-record.txt")) << "the planted library ran";
  // The client still runs in the folder the launcher was started in.
  EXPECT_TRUE(HasLine(Record(), "current folder " + downloads));
}

// A Java runtime is loaded into the launcher's process, so it must be of the
// launcher's machine; the user is told which is which, and nothing is loaded.
TEST_F(LauncherRun, VmLibraryOfAnotherMachineIsRefusedNamingBoth) {
  const struct {
    WORD machine;
    std::string text;
  } cases[] = {
      {kOtherMachine, kOtherMachineText},
      {IMAGE_FILE_MACHINE_ARM64, "ARM64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    InstallRecorded();
    WriteFile(Path("rt\\jvm.dll"), PeHeaders(c.machine));
    Start(Words().Line());
    ui::MessageBoxInfo box = TakeMessage();
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.text, "The start was refused: the Java runtime at " + Path("rt\\jvm.dll") + " is " + c.text +
                            "; this launcher is " + kOwnMachineText +
                            " and can only load a Java runtime of its own kind.");
    EndRun();
  }
}

// A file the loader cannot take gets the loader's reason, its "%1" filled with the
// library: a file that is no PE before anything is loaded, and one of the
// launcher's machine that the loader itself refuses.
TEST_F(LauncherRun, VmLibraryThatIsNoProgramGetsTheLoadersReasonFilledIn) {
  const struct {
    const char* name;
    std::string content;
    bool loaderDecides;
  } cases[] = {
      {"too short", "MZ", false},
      {"no PE", std::string(600, 'j'), false},
      {"an MZ header pointing past the end", std::string("MZ") + std::string(0x3A, '\0') + std::string("\x00\x10\0\0", 4), false},
      {"headers of the launcher's machine only", PeHeaders(kOwnMachine), true},
  };
  const std::string library = Path("rt\\jvm.dll");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRecorded();
    WriteFile(library, c.content);
    DWORD error = ERROR_BAD_EXE_FORMAT;
    if (c.loaderDecides) {
      ASSERT_EQ(LoadLibraryA(library.c_str()), nullptr);
      error = GetLastError();
    }
    Start(Words().Line());
    ui::MessageBoxInfo box = TakeMessage();
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.text, "Please check your installation. Cannot load " + library + ". Error=" +
                            SystemText(error, library));
    EXPECT_EQ(box.text.find('%'), std::string::npos) << box.text;
    EndRun();
  }
}

// The 64-bit runtime has only the server VM; the search finds it there, and the
// built-in paths are those of an install of the launcher's own bitness.
TEST_F(LauncherRun, ServerVmIsFoundUnderTheLauncherFolderElseTheBuiltInPathIsNamed) {
  InstallVm("jre\\bin\\server");
  ASSERT_TRUE(zipfile::WriteClientArchive(Path("client.jar")));
  Start(Words().Line());
  ASSERT_TRUE(WaitForRecordLine("NewObject class2 method1 array1 -> object1", "jre\\bin\\server"));
  ExpectRunningThenClose();
  EndRun();

  DeleteFileA(Path("jre\\bin\\server\\jvm.dll").c_str());
  Start(Words().Line());
  EXPECT_EQ(TakeMessage().text,
            std::string("The start was refused: no Java VM is recorded for this installation, and the folder of the "
                        "built-in one (") +
                kVmLibraryDefault + ") is missing or may be changed by other users.");
  EXPECT_EQ(ExitCode(), 0u);
}

}  // namespace
