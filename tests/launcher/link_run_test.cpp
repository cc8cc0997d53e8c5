// The real lnvelox.exe started with a velox: link, as a browser starts the
// registered command: the words the client receives, and every refusal.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "ui_driver.h"
#include "wait.h"
#include "zip_writer.h"

namespace {

constexpr DWORD kTimeoutMs = 20000;

const char kBase[] = "classpath=app.jar%20com/example/App&channel=ch1&lid=user1&pswd=secret";

// The text as this system's ANSI code page holds it; what the launcher must pass on.
std::string Ansi(const wchar_t* text) {
  char ansi[256] = "";
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
  return ansi;
}

class LinkRun : public LauncherProcessTest {
 protected:
  LinkRun() : LauncherProcessTest("link") {}

  void SetUp() override {
    LauncherProcessTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDirectoryA(Path("rt").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(WindowsPath(TESTJVM_DLL).c_str(), Path("rt\\jvm.dll").c_str(), FALSE));
    ASSERT_TRUE(zipfile::WriteClientArchive(Path("client.jar")));
    Setting("app.jar", Path("client.jar"));
    Setting("jvm.dll", Path("rt\\jvm.dll"));
  }

  std::string RecordPath() const { return Path("rt\\testjvm-record.txt"); }

  // The command a browser runs for the link: the registered "path" "%1".
  void StartLink(const std::string& arguments) {
    DeleteFileA(RecordPath().c_str());
    Start(arguments);
  }

  // The arguments the client's constructor received. The VM library writes them one
  // by one after the object exists; the record is whole once the last element of the
  // array it made is there.
  std::vector<std::string> ReceivedArguments() {
    std::string record;
    bool whole = WaitUntil(
        [&] {
          record = ReadFile(RecordPath());
          size_t array = record.find("\nNewObjectArray ");
          if (record.find("\nNewObject ") == std::string::npos || array == std::string::npos) return false;
          int length = atoi(record.c_str() + array + strlen("\nNewObjectArray "));
          return record.find("\nargument " + std::to_string(length - 1) + ": ") != std::string::npos;
        },
        kTimeoutMs, 100);
    std::vector<std::string> received;
    if (!whole) {
      ADD_FAILURE() << "no client object was created";
      return received;
    }
    std::istringstream lines(record);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("argument ", 0) == 0) received.push_back(line.substr(line.find(": ") + 2));
    }
    return received;
  }

  // After a start the launcher idles behind its hidden window; closing it ends it.
  void CloseRunningLauncher() {
    HWND window = ui::WaitForTopLevelWindow(process_.dwProcessId, "START Class", "", kTimeoutMs);
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCode(), 0u);
    EndRun();
  }

};

TEST_F(LinkRun, ALinkGivesTheClientTheWordsThePlugInWould) {
  std::string fortyFive;
  std::vector<std::string> forty;
  for (int i = 1; i <= 45; ++i) {
    fortyFive += "&x" + std::to_string(i) + "=" + std::to_string(i);
    if (i <= 40) forty.push_back("-x" + std::to_string(i) + ":" + std::to_string(i));
  }
  std::vector<std::string> manyExpected = {"-channel:ch1"};
  manyExpected.insert(manyExpected.end(), forty.begin(), forty.end());
  manyExpected.push_back("-lid:user1");
  manyExpected.push_back("-pswd:secret");

  struct Case {
    const char* name;
    std::string arguments;  // after the launcher's quoted path
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"quoted, as the registered command hands it on",
       std::string("\"velox:launch?") + kBase + "\"",
       {"-channel:ch1", "-lid:user1", "-pswd:secret"}},
      {"unquoted, any case of scheme and action, blanks around it",
       std::string("  VELOX:Launch?") + kBase + "  ",
       {"-channel:ch1", "-lid:user1", "-pswd:secret"}},
      {"decoding, extras in link order, the plug-in's left-out parameters",
       "\"velox:launch?lang=en-GB&CLASSPATH=app.jar%20%20com/example/App&channel=old&Channel=ch%2D1&width=400"
       "&lid=us%C3%A9r&debug=&pswd=p%40ss+w0rd%3D&&Mode=a%20b&x%09=1&src=y&SRC=z&Tab=a%09b&zz=%C3%A0%3f\"",
       {"-channel:ch-1", "-lang:en-GB", "-debug:", "-zz:\\u00E0?", "-lid:us\\u00E9r",
        "-pswd:p@ss+w0rd="}},
      {"45 extra parameters, 40 used", std::string("\"velox:launch?") + kBase + fortyFive + "\"", manyExpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLink(c.arguments);
    EXPECT_EQ(ReceivedArguments(), c.received);
    EXPECT_TRUE(ui::NoMessageBoxOnceIdle(process_.hProcess, process_.dwProcessId, kTimeoutMs));
    CloseRunningLauncher();
  }
  // The class and the archive come from classpath as from the embed element's.
  std::string record = ReadFile(RecordPath());
  EXPECT_NE(record.find("option 1: -Djava.class.path=" + Path("client.jar")), std::string::npos);
  EXPECT_NE(record.find("FindClass \"com/example/App\""), std::string::npos);
}

// The client gets the text the page gave, as UTF-16 units, whichever way it came:
// the bytes C0 8A (two letters in a Western code page) are no line feed.
TEST_F(LinkRun, PlugInWordsAndLinkGiveTheSameJavaStrings) {
  const std::vector<std::string> expected = {"-channel:a\\u00C0\\u0160b", "-x:\\u00E9", "-lid:user1", "-pswd:secret"};
  StartLink("app.jar com/example/App " + Ansi(L"a\u00C0\u0160b") + " user1 secret " + Ansi(L"-x:\u00e9"));
  EXPECT_EQ(ReceivedArguments(), expected);
  CloseRunningLauncher();
  StartLink("\"velox:launch?classpath=app.jar%20com/example/App&channel=a%C3%80%C5%A0b&lid=user1&pswd=secret&x=%C3%A9\"");
  EXPECT_EQ(ReceivedArguments(), expected);
  CloseRunningLauncher();
}

TEST_F(LinkRun, ARefusedLinkIsNamedAndStartsNoVm) {
  const std::string prefix = "The start was refused: ";
  struct Case {
    std::string link;  // passed quoted, as a browser does
    std::string text;
    std::string secret;  // must not show in the message
  };
  auto with = [](const std::string& parameters) { return "velox:launch?" + parameters; };
  const std::string cp = "classpath=app.jar%20com/example/App";
  const std::string rest = "&channel=ch1&lid=user1";
  const Case cases[] = {
      {"velox:open?" + std::string(kBase), "the link asks for another action than launch.", "secret"},
      {"velox://launch?" + std::string(kBase), "the link asks for another action than launch.", "secret"},
      {"velox:launch", "the link lacks classpath, channel, lid and pswd.", "secret"},
      {with(cp + "&lid=user1"), "the link lacks channel and pswd.", "secret"},
      {with(cp + rest + "&pswd=sec%2"), "the link's value of 'pswd' holds a malformed percent escape.", "sec"},
      {with(cp + rest + "&pswd=sec%zzret"), "the link's value of 'pswd' holds a malformed percent escape.", "sec"},
      {with(cp + rest + "&pswd=sec%FFret"), "the link's value of 'pswd' holds percent escapes that are not UTF-8 text.",
       "sec"},
      {with(cp + rest + "&pswd=sec%C3ret"), "the link's value of 'pswd' holds percent escapes that are not UTF-8 text.",
       "sec"},
      // Outside the Basic Multilingual Plane: no ANSI code page holds it.
      {with(cp + rest + "&pswd=sec%F0%90%8D%88"),
       "the link's value of 'pswd' holds a character that this system's code page cannot represent.", "sec"},
      {with(cp + rest + "&pswd=sec ret"),
       "the link's value of 'pswd' holds a character that must be percent-encoded.", "sec"},
      {with(cp + rest + "&pswd=sec#ret"),
       "the link's value of 'pswd' holds a character that must be percent-encoded.", "sec"},
      {with(cp + rest + "&pswd=sec\"ret"),
       "the link's value of 'pswd' holds a character that must be percent-encoded.", "sec"},
      {with(cp + "&channel=&lid=user1&pswd=secret"), "the link's channel is empty.", "secret"},
      {with(cp + "&channel=ch1&lid=user%201&pswd=secret"), "the link's lid holds a blank.", "secret"},
      {with(cp + rest + "&pswd=sec%0Aret"), "the link's pswd holds a control character.", "sec"},
      {with(cp + rest + "&pswd=%00secret"), "the link's pswd holds a control character.", "secret"},
      {with(cp + rest + "&pswd="), "the link's pswd is empty.", "secret"},
      {with("classpath=app.jar" + rest + "&pswd=secret"),
       "the link's classpath is not an archive key and a class name separated by a blank.", "secret"},
      {with("classpath=app.jar%20com/example/App%20more" + rest + "&pswd=secret"),
       "the link's classpath is not an archive key and a class name separated by a blank.", "secret"},
      {with("classpath=app.jar%20com/example/App%09" + rest + "&pswd=secret"),
       "the link's classpath holds a control character.", "secret"},
      {with(cp + rest + "&pswd=secret&=x"), "parameter 5 of the link has no name.", "secret"},
      {with(cp + rest + "&pswd=secret&%G1=x"), "the link's name of parameter 5 holds a malformed percent escape.",
       "secret"},
      {with(cp + rest + "&pswd=secret&a%20b=x%"), "the link's value of parameter 5 holds a malformed percent escape.",
       "secret"},
      // Decoded, the values still meet the launcher's own limits.
      {with(cp + "&channel=" + std::string(1991, 'c') + "&lid=user1&pswd=secret"),
       "the channel given to the launcher is too long.", "secret"},
      // ... and its rules for the archive and the class.
      {with("classpath=jvm.dll%20com/example/App" + rest + "&pswd=secret"),
       "the class-path key given to the launcher does not name a Java archive.", "secret"},
      {with("classpath=app.jar%20java/lang/Thread" + rest + "&pswd=secret"),
       "the application class given to the launcher is not one it may start.", "secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.substr(0, 120));
    StartLink("\"" + c.link + "\"");
    ui::MessageBoxInfo box;
    ASSERT_TRUE(ui::WaitForMessageBox(process_.dwProcessId, kTimeoutMs, &box)) << "no message box";
    EXPECT_EQ(box.caption, "Tessaly");
    EXPECT_EQ(box.text, prefix + c.text);
    EXPECT_EQ(box.text.find(c.secret), std::string::npos);
    std::vector<ui::ButtonInfo> buttons = ui::ListButtons(box.window);
    EXPECT_TRUE(buttons.size() == 1 && buttons[0].id == IDOK);
    EXPECT_TRUE(ui::PressButton(box.window, IDOK));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_FALSE(Exists(RecordPath())) << "a VM was started";
    EndRun();
  }
}

TEST_F(LinkRun, OnlyALinkThatIsTheWholeLineIsReadAsOne) {
  // A link followed by another word is the plug-in's kind of command line.
  StartLink(std::string("velox:launch?") + kBase + " more");
  ui::MessageBoxInfo box;
  ASSERT_TRUE(ui::WaitForMessageBox(process_.dwProcessId, kTimeoutMs, &box));
  EXPECT_EQ(box.text,
            "This program is started from a web page. Its command line lacks the channel, login id and password.");
  EXPECT_TRUE(ui::PressButton(box.window, IDOK));
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_FALSE(Exists(RecordPath()));
}

}  // namespace
