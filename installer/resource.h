#pragma once

// Resources of setup. The dialog, its controls, the texts and the icons are
// numbered as the installer asks for them.
#define IDR_SETUP_MANIFEST 1

// Controls of the dialog "OPEN" (OK and Cancel are IDOK and IDCANCEL).
#define IDC_TARGET_FOLDER 401
#define IDC_BROWSE 403
#define IDC_STATUS_LINE 405
#define IDC_STATUS_ICON 406
#define IDC_SKIP_FILE 408
#define IDC_PERCENT 419
#define IDC_PROGRESS_FRAME 1000
#define IDC_FIRST_BLOB 1001

// Icons: 100 as the dialog opens, 102 the program, 108 while folders are made,
// 111 as the copy begins, 110/112/113/127 by file type, 125/114/126 by outcome.
#define IDI_SETUP 100
#define IDI_PROGRAM 102
#define IDI_FOLDER 108
#define IDI_TEXT_FILE 110
#define IDI_COPYING 111
#define IDI_LIBRARY 112
#define IDI_HELP_FILE 113
#define IDI_PROBLEMS 114
#define IDI_SUCCESS 125
#define IDI_SERIOUS 126
#define IDI_OTHER_FILE 127

// Texts of the string table.
#define IDS_SUCCESS 0
#define IDS_CREATING_DIRECTORIES 7
#define IDS_SCRIPT_MISSING 14
#define IDS_CANNOT_CREATE_DIRECTORY 15
#define IDS_SUGGEST_DIRECTORY 19
#define IDS_INVALID_SECTION 21
#define IDS_ERROR_OPENING_SOURCE 22
#define IDS_TOO_MANY_FILES 24
#define IDS_SOME_PROBLEMS 29
#define IDS_SERIOUS_PROBLEMS 46
#define IDS_ERROR_COPYING 48
#define IDS_SOURCE_NOT_FOUND 106
#define IDS_INSTALL 113
#define IDS_CANCEL 114
#define IDS_SKIP_FILE 115
#define IDS_CONFIRM_OVERWRITE 136
#define IDS_PLEASE_WAIT 145
#define IDS_RETRY 146
#define IDS_COPYING 148
#define IDS_CONFIRM_QUIT 167
#define IDS_BROWSE 179
#define IDS_ERROR_REMOVING 204
#define IDS_ERROR_LOADING_DLL 205
#define IDS_ERROR_ACCESSING_DLL 206
#define IDS_ERROR_REGISTERING_DLL 207
#define IDS_TARGET_REFUSED 208
#define IDS_TARGET_NOT_ALLOWED 209
#define IDS_TARGET_UNTRUSTED 210
#define IDS_NEWER_INSTALLED 211
