#pragma once

#include <windows.h>

// Starts the Java VM in this process and creates the client application's object
// from words 1 to 5 and the extra arguments; true when the object was created.
// Every failure but the VM's own refusal to start is shown to the user.
bool StartClientApplication(HINSTANCE instance, const char* classPathKey, const char* className,
                            const char* channel, const char* loginId, const char* password,
                            const char* const* extras, int count);

#include <string>

#include "settings.h"
#include "trust.h"

// What an installed file is to the start, which names it in the messages.
enum class InstalledKind { ClassArchive, VmLibrary };

// Judges an installed file by the trust rule over its whole way: the file; the
// folders from `launcherFolder` down to it as owned ones when it lies below that
// folder, else its own folder; every folder above as a folder above. Empty when
// the file may be used, which then stays held in `held` until released; otherwise
// the message that refuses the start.
std::string InstalledFileRefusal(const InstalledFile& file, InstalledKind kind, const std::string& launcherFolder,
                                 trust::HeldPath& held);
