#pragma once

#include <windows.h>

// Running a modal dialog with the system's GUI font, and the shell's folder browser.

// Runs the dialog with DialogBoxParamA, `parameter` its WM_INITDIALOG's, and returns
// its result (-1 when it cannot be created). While it runs, and only then, DialogFontHook gives the controls of
// every dialog made on the owner's thread the GUI font. Without an owner no hook takes effect: a hook
// for every thread needs a module, and the dialogs keep their templates' fonts.
INT_PTR RunDialog(HINSTANCE instance, HWND owner, const char* templateName, DLGPROC procedure,
                  LPARAM parameter = 0);

LRESULT CALLBACK DialogFontHook(int code, WPARAM wParam, LPARAM lParam);

// Gives every child control of the dialog, rich-edit controls excepted, the GUI font.
void SetDialogControlsFont(HWND dialog);

// Shows the folder browser opened at `path` (MAX_PATH bytes). True with the chosen
// folder in `path` (a drive root ends in a backslash, other folders do not); false,
// with `path` unchanged, when the user cancels or the item has no file-system path.
bool BrowseForFolder(HWND owner, char* path, const char* title);

// `startFolder` is the path the browser opens at.
int CALLBACK BrowseForFolderCallback(HWND browser, UINT message, LPARAM lParam, LPARAM startFolder);
