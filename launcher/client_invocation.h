#pragma once

// The JNI sequence that starts the Java VM and creates the client application's
// object. It is plain C++ over jni.h so that it also builds natively on Linux and
// can be proven against a real VM there; loading the VM library and showing a
// message are left to the caller's platform.

#include <jni.h>

#include <string>

extern const char kLauncherCaption[];  // "Tessaly"

// What the client application's constructor is given. None of it is copied.
struct ClientArguments {
  const char* className;  // as the VM's class lookup expects it, e.g. com/example/App
  const char* channel;
  const char* loginId;
  const char* password;
  const char* const* extras;  // passed on unchanged
  int extraCount;
};

using CreateJavaVMFunction = jint(JNICALL*)(JavaVM** vm, void** env, void* args);

// The VM stays for the life of the process once created.
struct ClientVm {
  JavaVM* vm;
  JNIEnv* env;
};
extern ClientVm g_clientVm;

// A message box with no owner and only OK; each platform supplies it.
void ShowLauncherMessage(const char* text, const char* caption);

// A word of the command line as the UTF-16 units of a Java string; each platform
// supplies it from its own narrow text (Windows: the ANSI code page). The VM's
// NewStringUTF would read the same bytes as modified UTF-8, where C0 8A is a line
// feed and C0 80 a NUL.
std::u16string ToJavaUnits(const char* text);

// False, after telling the user, when an argument text or a message built from the
// arguments would not fit its buffer. Values are refused rather than cut short.
bool ClientArgumentsFit(const ClientArguments& args);

// Creates the VM with the class archive on its class path and the application
// object; true when the object exists. Every failure but the VM's own is reported.
bool CreateClientObject(CreateJavaVMFunction createJavaVM, const std::string& classArchivePath,
                        const ClientArguments& args);
