#pragma once

#include <windows.h>

// Starts the Java VM in this process and creates the client application's object
// from words 1 to 5 and the extra arguments; true when the object was created.
// Every failure but the VM's own refusal to start is shown to the user.
bool StartClientApplication(HINSTANCE instance, const char* classPathKey, const char* className,
                            const char* channel, const char* loginId, const char* password,
                            const char* const* extras, int count);
