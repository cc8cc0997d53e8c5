// e2e-driver: plays the user of setup.exe along the road the product is used on,
// and the small jobs around it that a shell cannot do from outside Wine.
//
//   e2e-driver install SETUP TITLE SHOTS [--timing]
//       starts SETUP (in its own folder), waits for its dialog captioned TITLE,
//       presses OK, answers Yes to every "Copy ...?" question of the copy, waits
//       for the finished dialog and presses Finish. SHOTS is a folder for the
//       screenshots (BMP) of the dialog as it opens, while it copies (at the first
//       question) and when it has finished, or "-" for none. --timing adds the
//       time from OK to the finished dialog.
//   e2e-driver time-dialog SETUP TITLE
//       the time from starting SETUP to its dialog being ready; then Cancel.
//   e2e-driver time-process PROGRAM [ARGS...]
//       the time from starting PROGRAM to its end, and its exit code. An argument
//       is quoted only when it holds a blank.
//   e2e-driver close-launcher
//       asks every running launcher (its hidden window) to close and waits.
//   e2e-driver show-uninstall NAME
//       the values of the Uninstall entry NAME, from whichever registry view has it.
//   e2e-driver hold-file FILE RELEASE
//       holds FILE open as a running program holds its own file (others may read
//       it; nobody may write, rename or delete it), says "held", and lets go once
//       the file RELEASE exists (at most ten minutes).
//
// Exit codes: 0 done, 2 bad use, 3 the program did not start, 4 no dialog,
// 5 an unexpected message box, 6 no finished dialog in time, 7 setup did not end,
// 8 a launcher did not close, 9 no such Uninstall entry, 10 the file cannot be held.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resource.h"
#include "screenshot.h"
#include "ui_driver.h"
#include "wait.h"

namespace {

const DWORD kDialogTimeoutMs = 120000;
const DWORD kInstallTimeoutMs = 600000;

struct Process {
  PROCESS_INFORMATION info{};
  ~Process() {
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (info.hThread != nullptr) CloseHandle(info.hThread);
  }
};

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// One line per message, flushed at once so that a log shows how far the road got.
void Say(const char* label, const std::string& text) {
  std::string oneLine = text;
  for (char& c : oneLine) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  printf("%s: %s\n", label, oneLine.c_str());
  fflush(stdout);
}

bool StartIn(const std::string& program, const std::string& arguments, Process* process) {
  std::string folder = FolderOf(program);
  std::string commandLine = Quoted(program) + (arguments.empty() ? "" : " " + arguments);
  return ui::StartProcess(commandLine, folder.empty() ? nullptr : folder.c_str(), &process->info);
}

// The dialog is ready once it is shown with its OK button usable: its
// initialisation, which reads the script and proposes the folder, is over.
bool DialogReady(HWND dialog) {
  HWND ok = GetDlgItem(dialog, IDOK);
  return IsWindowVisible(dialog) && ok != nullptr && IsWindowEnabled(ok);
}

HWND WaitForReadyDialog(DWORD processId, const char* title, DWORD pollMs) {
  HWND dialog = nullptr;
  bool ready = WaitUntil(
      [&] {
        dialog = ui::FindTopLevelWindow(processId, "#32770", title);
        return dialog != nullptr && GetDlgItem(dialog, IDC_STATUS_LINE) != nullptr && DialogReady(dialog);
      },
      kDialogTimeoutMs, pollMs);
  return ready ? dialog : nullptr;
}

// The whole screen once the program's windows have painted what they were last told.
void TakeScreenshot(const std::string& shots, DWORD processId, const char* name) {
  if (shots == "-") return;
  PaintProcessWindows(processId);
  std::string path = shots + "\\" + name + ".bmp";
  if (SaveScreenshot(path)) {
    Say("screenshot", path);
  } else {
    Say("screenshot failed", path);
  }
}

bool IsCopyQuestion(const ui::MessageBoxInfo& box) {
  return box.text.compare(0, 5, "Copy ") == 0 && box.text.find("?") != std::string::npos;
}

bool Finished(HWND dialog) {
  return ui::GetControlText(dialog, IDCANCEL) == "Finish" && ui::ControlVisibility(dialog, IDOK) == ui::Visibility::Hidden;
}

int Install(const std::string& setup, const std::string& title, const std::string& shots, bool timing) {
  Process process;
  if (!StartIn(setup, "", &process)) {
    Say("could not start", setup);
    return 3;
  }
  DWORD processId = process.info.dwProcessId;
  HWND dialog = WaitForReadyDialog(processId, title.c_str(), 50);
  if (dialog == nullptr) {
    ui::MessageBoxInfo box;
    if (ui::WaitForMessageBox(processId, 0, &box)) Say("message box instead of the dialog", box.text);
    Say("no dialog", title);
    TerminateProcess(process.info.hProcess, 1);
    return 4;
  }
  Say("dialog", title);
  Say("proposed target folder", ui::GetControlText(dialog, IDC_TARGET_FOLDER));
  Say("status line", ui::GetControlText(dialog, IDC_STATUS_LINE));
  TakeScreenshot(shots, processId, "1-dialog-open");

  LARGE_INTEGER okPressed = Now();
  ui::PressButton(dialog, IDOK);
  Say("pressed", "OK");
  bool shotWhileCopying = false;
  DWORD start = GetTickCount();
  for (;;) {
    ui::MessageBoxInfo box;
    if (ui::WaitForMessageBox(processId, 0, &box)) {
      if (!IsCopyQuestion(box)) {
        Say("unexpected message box", box.caption + " | " + box.text);
        TerminateProcess(process.info.hProcess, 1);
        return 5;
      }
      Say("asked", box.text);
      Say("copying, status line", ui::GetControlText(dialog, IDC_STATUS_LINE));
      if (!shotWhileCopying) {
        TakeScreenshot(shots, processId, "2-copying");
        shotWhileCopying = true;
      }
      ui::PressButton(box.window, IDYES);
      Say("answered", "Yes");
      // Wait for the question to go, so that it is not answered twice.
      ui::WaitUntilGone(box.window, kInstallTimeoutMs);
      continue;
    }
    if (Finished(dialog)) break;
    if (GetTickCount() - start > kInstallTimeoutMs) {
      Say("no finished dialog", ui::GetControlText(dialog, IDC_STATUS_LINE));
      TerminateProcess(process.info.hProcess, 1);
      return 6;
    }
    Sleep(timing ? 10 : 50);
  }
  LARGE_INTEGER finished = Now();
  if (timing) printf("install-ms %.1f\n", Milliseconds(okPressed, finished));
  Say("finished, status line", ui::GetControlText(dialog, IDC_STATUS_LINE));
  Say("percentage", ui::ControlVisibility(dialog, IDC_PERCENT) == ui::Visibility::Shown ? ui::GetControlText(dialog, IDC_PERCENT)
                                                                              : "(not shown)");
  TakeScreenshot(shots, processId, "3-finished");
  ui::PressButton(dialog, IDCANCEL);
  Say("pressed", "Finish");
  DWORD exitCode = 0;
  if (!ui::WaitForExit(process.info.hProcess, 30000, &exitCode)) {
    Say("setup did not end", setup);
    TerminateProcess(process.info.hProcess, 1);
    return 7;
  }
  Say("setup exit code", std::to_string(exitCode));
  return 0;
}

int TimeDialog(const std::string& setup, const std::string& title) {
  Process process;
  LARGE_INTEGER started = Now();
  if (!StartIn(setup, "", &process)) return 3;
  HWND dialog = WaitForReadyDialog(process.info.dwProcessId, title.c_str(), 2);
  if (dialog == nullptr) {
    TerminateProcess(process.info.hProcess, 1);
    return 4;
  }
  printf("dialog-ms %.1f\n", Milliseconds(started, Now()));
  ui::PressButton(dialog, IDCANCEL);
  DWORD exitCode = 0;
  if (!ui::WaitForExit(process.info.hProcess, 30000, &exitCode)) {
    TerminateProcess(process.info.hProcess, 1);
    return 7;
  }
  return 0;
}

int TimeProcess(int argc, char** argv) {
  // Quoted only where a blank needs it: some programs read their switches raw (an
  // NSIS installer takes neither "/S" nor "/D=..." in quotes).
  std::string arguments;
  for (int i = 3; i < argc; ++i) {
    arguments += (i > 3 ? " " : "") + (strchr(argv[i], ' ') != nullptr ? Quoted(argv[i]) : std::string(argv[i]));
  }
  Process process;
  LARGE_INTEGER started = Now();
  if (!StartIn(argv[2], arguments, &process)) return 3;
  WaitForSingleObject(process.info.hProcess, INFINITE);
  LARGE_INTEGER ended = Now();
  DWORD exitCode = 0;
  GetExitCodeProcess(process.info.hProcess, &exitCode);
  printf("process-ms %.1f exit %lu\n", Milliseconds(started, ended), static_cast<unsigned long>(exitCode));
  return 0;
}

int CloseLaunchers() {
  int asked = 0;
  while (HWND window = FindWindowA("START Class", nullptr)) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    ++asked;
    if (!WaitUntil([&] { return !IsWindow(window); }, 30000, 20)) {
      Say("launcher did not close", std::to_string(asked));
      return 8;
    }
  }
  Say("launchers closed", std::to_string(asked));
  return 0;
}

int ShowUninstall(const std::string& name) {
  std::string path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
  const struct {
    REGSAM view;
    const char* label;
  } views[] = {{KEY_WOW64_64KEY, "64-bit"}, {KEY_WOW64_32KEY, "32-bit"}};
  for (const auto& view : views) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view.view, &key) != ERROR_SUCCESS) continue;
    Say("registry view", view.label);
    for (DWORD index = 0;; ++index) {
      char valueName[256];
      DWORD nameLength = sizeof valueName;
      BYTE data[1024];
      DWORD dataLength = sizeof data - 1;
      DWORD type = 0;
      if (RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
      if (type == REG_DWORD && dataLength == 4) {
        DWORD number;
        memcpy(&number, data, sizeof number);
        printf("  %s (REG_DWORD) = %lu\n", valueName, static_cast<unsigned long>(number));
      } else if (type == REG_SZ) {
        data[dataLength] = '\0';
        printf("  %s (REG_SZ) = %s\n", valueName, reinterpret_cast<char*>(data));
      } else {
        printf("  %s (type %lu)\n", valueName, static_cast<unsigned long>(type));
      }
    }
    RegCloseKey(key);
    fflush(stdout);
    return 0;
  }
  Say("no Uninstall entry", path);
  return 9;
}

int HoldFile(const char* file, const char* release) {
  HANDLE held = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    Say("cannot hold", file);
    return 10;
  }
  Say("held", file);
  for (int waited = 0; waited < 6000 && GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES; ++waited) Sleep(100);
  CloseHandle(held);
  Say("released", file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "install" && (argc == 5 || (argc == 6 && strcmp(argv[5], "--timing") == 0))) {
    return Install(argv[2], argv[3], argv[4], argc == 6);
  }
  if (command == "time-dialog" && argc == 4) return TimeDialog(argv[2], argv[3]);
  if (command == "time-process" && argc >= 3) return TimeProcess(argc, argv);
  if (command == "close-launcher" && argc == 2) return CloseLaunchers();
  if (command == "show-uninstall" && argc == 3) return ShowUninstall(argv[2]);
  if (command == "hold-file" && argc == 4) return HoldFile(argv[2], argv[3]);
  fprintf(stderr, "usage: see the comment at the top of driver.cpp\n");
  return 2;
}
