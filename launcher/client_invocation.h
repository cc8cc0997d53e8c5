#pragma once

// The JNI sequence that starts the Java VM and creates the client application's
// object. It is plain C++ over jni.h so that it also builds natively on Linux and
// can be proven against a real VM there; loading the VM library is left to the
// caller, and a message box and the words' Java text come from the platform
// (platform.h).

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

// False, after telling the user, when an argument text or a message built from the
// arguments would not fit its buffer. Values are refused rather than cut short.
bool ClientArgumentsFit(const ClientArguments& args);

// Creates the VM with the class archive on its class path and the application
// object; true when the object exists. Every failure but the VM's own is reported.
bool CreateClientObject(CreateJavaVMFunction createJavaVM, const std::string& classArchivePath,
                        const ClientArguments& args);
