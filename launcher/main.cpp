// Program entry of lnvelox: a hidden window and a message loop that keep the
// process alive while the client application runs in the Java VM.

#include <windows.h>

#include <string>
#include <vector>

#include "client_invocation.h"
#include "command_line.h"
#include "link.h"
#include "platform.h"
#include "settings.h"
#include "start_client.h"

namespace {

const char kWindowClass[] = "START Class";

LRESULT CALLBACK LauncherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Only a web page starts the launcher with all five words; anything less is a
// person running it by hand, who is told so instead of having words guessed.
void ShowMissingWords(size_t given) {
  static const char* const names[kRequiredWords] = {"class-path key", "application class", "channel", "login id",
                                                    "password"};
  std::string missing;
  for (size_t i = given; i < kRequiredWords; ++i) {
    if (!missing.empty()) missing += i + 1 == kRequiredWords ? " and " : ", ";
    missing += names[i];
  }
  std::string text = "This program is started from a web page. Its command line lacks the " + missing + ".";
  ShowLauncherMessage(text.c_str(), kLauncherCaption);
}

bool StartFromCommandLine(HINSTANCE instance, const char* commandLine) {
  std::vector<std::string> words;
  if (!ReadLauncherWords(commandLine, words)) return false;
  if (words.size() < kRequiredWords) {
    ShowMissingWords(words.size());
    return false;
  }
  std::vector<const char*> extras;
  for (size_t i = kRequiredWords; i < words.size(); ++i) extras.push_back(words[i].c_str());
  return StartClientApplication(instance, words[0].c_str(), words[1].c_str(), words[2].c_str(),
                                words[3].c_str(), words[4].c_str(), extras.data(), static_cast<int>(extras.size()));
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  // The browser's current folder is often its download folder: no library is
  // ever loaded from there. The current folder itself stays, for the client.
  SetDllDirectoryA("");
  if (previous == nullptr) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = LauncherWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassA(&windowClass) == 0) return 0;
  }
  g_launcher.instance = instance;

  // Never shown: the window only gives the message loop something to end it.
  g_launcher.window = CreateWindowExA(0, kWindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr,
                                      instance, nullptr);
  if (g_launcher.window == nullptr) return 0;

  // The whole command line, so that the program path is skipped by the launcher's
  // own rule (tabs are ordinary characters) rather than the run-time library's.
  if (!StartFromCommandLine(instance, GetCommandLineA())) DestroyWindow(g_launcher.window);

  MSG message{};
  BOOL got;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // A failed GetMessageA leaves no quit message to take the code from.
  return got == 0 ? static_cast<int>(message.wParam) : 0;
}
