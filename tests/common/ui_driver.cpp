/*
 * Drives another process's windows from a test: starts the program, finds its dialogs, reads their
 * texts and presses their buttons. Each search fills a WindowQuery, which Find checks against the
 * top-level windows and WaitFor repeats until a match or the time limit. Texts are fetched by
 * messages with a time limit, so a stuck window cannot block the test forever. Button presses are
 * posted instead, so a caller has to wait for their effect.
 */
#include "ui_driver.h"

#include <cstring>

#include "wait.h"

namespace ui {

namespace {

// A bound on each message to another process's window, not a time the tests
// expect: under qemu-i386 (the 32-bit lane) and a loaded machine a window's thread
// can take seconds to answer. No SMTO_ABORTIFHUNG: Wine calls a thread hung when
// it has not read its queue for 5 s, which a 32-bit program under qemu does while
// it builds a dialog, and the call then returns at once with no text.
constexpr UINT kSendTimeoutMs = 30000;
// The control that holds a message box's text; having it is also what tells a message box from
// other dialogs here.
constexpr int kMessageTextId = 0xFFFF;

// What a window must satisfy to match. A null className or title accepts any, and found stays null
// until a window matches.
struct WindowQuery {
  DWORD processId;
  const char* className;
  const char* title;
  bool visibleOnly;
  int controlId;  // a control it must hold; 0 for any window
  HWND found;
};

bool Matches(HWND window, const WindowQuery& query) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // The owner is checked first, so that no other process's window is sent the text messages below,
  // each of which may wait for the full send limit.
  if (owner != query.processId) return false;
  if (query.visibleOnly && !IsWindowVisible(window)) return false;
  if (query.className != nullptr && GetClass(window) != query.className) return false;
  if (query.title != nullptr && GetText(window) != query.title) return false;
  if (query.controlId != 0 && GetDlgItem(window, query.controlId) == nullptr) return false;
  return true;
}

BOOL CALLBACK FindMatching(HWND window, LPARAM context) {
  auto* query = reinterpret_cast<WindowQuery*>(context);
  if (!Matches(window, *query)) return TRUE;
  query->found = window;
  // FALSE ends the enumeration, so the first match wins.
  return FALSE;
}

// The query is taken by value: each search starts from the caller's null found and leaves the
// caller's copy alone.
HWND Find(WindowQuery query) {
  EnumWindows(FindMatching, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

HWND WaitFor(const WindowQuery& query, DWORD timeoutMs) {
  HWND window = nullptr;
  WaitUntil([&] { return (window = Find(query)) != nullptr; }, timeoutMs);
  return window;
}

struct ButtonList {
  HWND dialog;
  std::vector<ButtonInfo> buttons;
};

BOOL CALLBACK CollectButton(HWND child, LPARAM context) {
  auto* list = reinterpret_cast<ButtonList*>(context);
  // EnumChildWindows also visits nested children; the parent test keeps only the dialog's own
  // buttons.
  if (GetParent(child) == list->dialog && GetClass(child) == "Button") {
    list->buttons.push_back(ButtonInfo{GetDlgCtrlID(child), GetText(child), IsWindowVisible(child) != FALSE});
  }
  return TRUE;
}

}  // namespace

// On success the caller owns the process and thread handles in *process and must close both.
bool StartProcess(const std::string& commandLine, const char* workingFolder, PROCESS_INFORMATION* process) {
  // CreateProcessA takes a writable command line, so it gets a zero-terminated copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  *process = PROCESS_INFORMATION{};
  return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, workingFolder, &startup,
                        process) != FALSE;
}

bool WaitForExit(HANDLE process, DWORD timeoutMs, DWORD* exitCode) {
  // A timeout returns false and leaves *exitCode untouched.
  if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process, exitCode) != FALSE;
}

HWND FindTopLevelWindow(DWORD processId, const char* className, const char* title) {
  return Find(WindowQuery{processId, className, title, false, 0, nullptr});
}

HWND WaitForTopLevelWindow(DWORD processId, const char* className, const char* title, DWORD timeoutMs) {
  return WaitFor(WindowQuery{processId, className, title, false, 0, nullptr}, timeoutMs);
}

// Asks for the length first, then for the text; a window that does not answer in time gives an
// empty string.
std::string GetText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &length)) {
    return std::string();
  }
  std::vector<char> text(length + 1, '\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                      kSendTimeoutMs, &copied);
  // The count is capped at the buffer less its closing zero, so the string never reads past the
  // buffer.
  return std::string(text.data(), copied < text.size() ? copied : text.size() - 1);
}

std::string GetClass(HWND window) {
  char name[256] = "";
  int length = GetClassNameA(window, name, sizeof name);
  return std::string(name, length > 0 ? length : 0);
}

// Only a visible box counts, and *box is filled only when one is found.
bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, MessageBoxInfo* box) {
  HWND window = WaitFor(WindowQuery{processId, "#32770", nullptr, true, kMessageTextId, nullptr}, timeoutMs);
  if (window == nullptr) return false;
  box->window = window;
  box->caption = GetText(window);
  box->text = GetText(GetDlgItem(window, kMessageTextId));
  return true;
}

bool NoMessageBoxFor(DWORD processId, DWORD timeMs) {
  MessageBoxInfo box;
  return !WaitForMessageBox(processId, timeMs, &box);
}

bool NoMessageBoxOnceIdle(HANDLE process, DWORD processId, DWORD timeoutMs) {
  // Any result but 0 means the process did not become idle in time or the wait failed, so nothing
  // can be said about its boxes and the answer is false.
  if (WaitForInputIdle(process, timeoutMs) != 0) return false;
  return NoMessageBoxFor(processId, 0);
}

std::vector<ButtonInfo> ListButtons(HWND dialog) {
  ButtonList list{dialog, {}};
  EnumChildWindows(dialog, CollectButton, reinterpret_cast<LPARAM>(&list));
  return list.buttons;
}

bool PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button != nullptr) {
    // Posted: a click that ends a modal loop must not keep the driver waiting.
    return PostMessageA(button, BM_CLICK, 0, 0) != FALSE;
  }
  // With no such control, the dialog gets the command a click would have sent, for example id 2 as
  // MAKEWPARAM(2, BN_CLICKED).
  return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0) != FALSE;
}

std::string GetControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? GetText(control) : std::string();
}

Visibility ControlVisibility(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return Visibility::Missing;
  return IsWindowVisible(control) ? Visibility::Shown : Visibility::Hidden;
}

std::ostream& operator<<(std::ostream& out, Visibility visibility) {
  switch (visibility) {
    case Visibility::Missing: return out << "Missing";
    case Visibility::Hidden: return out << "Hidden";
    case Visibility::Shown: return out << "Shown";
  }
  return out << "Visibility(" << static_cast<int>(visibility) << ")";
}

bool SetEditText(HWND dialog, int id, const char* text) {
  HWND edit = GetDlgItem(dialog, id);
  if (edit == nullptr) return false;
  DWORD_PTR result = 0;
  // Two things must hold: the message was answered in time, and the control answered TRUE for the
  // text.
  return SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                             kSendTimeoutMs, &result) != 0 &&
         result == TRUE;
}

// Hidden dialogs match here too, whereas WaitForDialogWithControl accepts visible ones only.
HWND FindDialogWithControl(DWORD processId, int controlId) {
  return Find(WindowQuery{processId, "#32770", nullptr, false, controlId, nullptr});
}

HWND WaitForDialogWithControl(DWORD processId, int controlId, DWORD timeoutMs) {
  return WaitFor(WindowQuery{processId, "#32770", nullptr, true, controlId, nullptr}, timeoutMs);
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  // A hidden window counts as gone, as a program may hide a dialog without destroying it.
  return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs, 20);
}

bool IsControlEnabled(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && IsWindowEnabled(control) != FALSE;
}

int GetDefaultButton(HWND dialog) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(dialog, DM_GETDEFID, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &answer)) return 0;
  // The high word says whether there is a default button and the low word holds its id: with
  // DC_HASDEFID above and 1 below, the result is 1. 0 stands for no default and for no answer.
  return HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : 0;
}

}  // namespace ui
