#include "dialog_runner.h"

#include <objbase.h>
#include <shlobj.h>

#include "handles.h"
#include "paths.h"

namespace {

// DialogFontHook on the thread of a dialog's owner, for as long as the value lives.
class ThreadFontHook {
 public:
  explicit ThreadFontHook(HWND owner) {
    DWORD thread = owner != nullptr ? GetWindowThreadProcessId(owner, nullptr) : 0;
    // Thread 0 would ask for a hook on every thread, which needs a module handle.
    if (thread != 0) hook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, DialogFontHook, nullptr, thread);
  }
  ~ThreadFontHook() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  ThreadFontHook(const ThreadFontHook&) = delete;
  ThreadFontHook& operator=(const ThreadFontHook&) = delete;

 private:
  HHOOK hook_ = nullptr;
};

}  // namespace

void SetDialogControlsFont(HWND dialog) {
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr && IsChild(dialog, child);
       child = GetWindow(child, GW_HWNDNEXT)) {
    char className[100] = "";
    GetClassNameA(child, className, sizeof className);
    // A rich-edit control keeps the character formats it was given.
    if (ContainsNoCase(className, "RichEdit") >= 0) continue;
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

LRESULT CALLBACK DialogFontHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (call != nullptr && call->message == WM_INITDIALOG) SetDialogControlsFont(call->hwnd);
  }
  // The system finds the next hook itself and ignores the handle, so the procedure
  // needs none.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

INT_PTR RunDialog(HINSTANCE instance, HWND owner, const char* templateName, DLGPROC procedure, LPARAM parameter) {
  ThreadFontHook fonts(owner);
  return DialogBoxParamA(instance, templateName, owner, procedure, parameter);
}

int CALLBACK BrowseForFolderCallback(HWND browser, UINT message, LPARAM lParam, LPARAM startFolder) {
  if (message == BFFM_INITIALIZED) {
    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, startFolder);
  } else if (message == BFFM_SELCHANGED) {
    char path[MAX_PATH] = "";
    if (SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) {
      SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
  }
  return 0;
}

bool BrowseForFolder(HWND owner, char* path, const char* title) {
  char displayName[MAX_PATH] = "";
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseForFolderCallback;
  info.lParam = reinterpret_cast<LPARAM>(path);  // where it opens
  // The browser of the new style is built from COM objects and needs a
  // single-threaded apartment on this thread.
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&info);
  if (item == nullptr) return false;

  // The shell writes the path only on success, so a failure leaves `path` as it was.
  char chosen[MAX_PATH] = "";
  bool found = SHGetPathFromIDListA(item, chosen) != FALSE;
  if (found) CopyText(path, MAX_PATH, chosen);
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
    allocator->Free(item);
    allocator->Release();
  }
  return found;
}
