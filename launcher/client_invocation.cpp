/*
 * Starts a Java VM in this process and constructs the application's class with an array of strings
 * as its argument. ClientArgumentsFit belongs before CreateClientObject: the latter formats the
 * arguments into buffers of fixed size, where a longer text would be cut without notice. The VM
 * and its environment are left in g_clientVm. Failures after the VM has started are shown in a
 * message box as well as returned.
 */
#include "client_invocation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform.h"

const char kLauncherCaption[] = "Tessaly";

// Set as soon as the VM exists and kept when a later step fails, so a false result from
// CreateClientObject does not mean that there is no VM.
ClientVm g_clientVm;

namespace {

// The size, with the closing null, of both the argument and the message buffers;
// ClientArgumentsFit measures against the same constant.
constexpr size_t kTextSize = 2000;
// Larger because the message quotes a whole channel text: 33 fixed characters and up to 1999 more.
constexpr size_t kChannelMessageSize = 3000;

const char kClassNotFound[] = "Java VM was unable to find application class %s.  Please check the classpath.";
const char kNoConstructor[] =
    "%s: The application class has no such constructor which takes in an array of Strings.";
const char kNotInstantiated[] = "%s: The Java VM failed to instantiate an application class.";
const char kChannelFailed[] = "s_pEnv->NewStringUTF failed with %s";

// Characters a format gives besides its one %s.
constexpr size_t FixedLength(size_t formatSize) { return formatSize - 1 - 2; }

// Strictly less, to leave room for the closing null: after "-lid:" a value may have 1994
// characters, as 5 + 1994 = 1999. `value` must not be null.
bool FitsWith(size_t fixedLength, const char* value, size_t bufferSize) {
  return fixedLength + strlen(value) < bufferSize;
}

// Names only the kind of argument, so the message stays short and does not show the value, which
// may be the password.
void ShowRefusal(const char* what) {
  char message[kTextSize];
  snprintf(message, sizeof message, "The start was refused: the %s given to the launcher is too long.", what);
  ShowLauncherMessage(message, kLauncherCaption);
}

void ShowAboutClass(const char* format, const char* className) {
  char message[kTextSize];
  snprintf(message, sizeof message, format, className);
  ShowLauncherMessage(message, kLauncherCaption);
}

// The length is passed explicitly, as NewString takes UTF-16 units without a closing null. The
// result is null when the VM cannot make the string.
jstring NewJavaString(JNIEnv* env, const char* text) {
  std::u16string units = ToJavaUnits(text);
  return env->functions->NewString(env, reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

jstring MakeString(JNIEnv* env, const char* format, const char* value) {
  char text[kTextSize];
  snprintf(text, sizeof text, format, value);
  return NewJavaString(env, text);
}

}  // namespace

// Stops at the first argument that is too long, so one message appears at most. The extra
// arguments are not measured because they go to NewJavaString directly, without a fixed buffer.
bool ClientArgumentsFit(const ClientArguments& args) {
  // The class name goes into three different messages; measuring it against the longest covers
  // them all.
  const size_t longestClassMessage = FixedLength(sizeof kNoConstructor);
  static_assert(sizeof kNoConstructor >= sizeof kClassNotFound && sizeof kNoConstructor >= sizeof kNotInstantiated,
                "the longest message about the class decides");
  if (!FitsWith(strlen("-channel:"), args.channel, kTextSize)) {
    ShowRefusal("channel");
    return false;
  }
  if (!FitsWith(strlen("-lid:"), args.loginId, kTextSize)) {
    ShowRefusal("login id");
    return false;
  }
  if (!FitsWith(strlen("-pswd:"), args.password, kTextSize)) {
    ShowRefusal("password");
    return false;
  }
  if (!FitsWith(longestClassMessage, args.className, kTextSize)) {
    ShowRefusal("application class name");
    return false;
  }
  return true;
}

bool CreateClientObject(CreateJavaVMFunction createJavaVM, const std::string& classArchivePath,
                        const ClientArguments& args) {
  // Must outlive the createJavaVM call, because the option below points into this string instead
  // of copying it.
  std::string classPathOption = "-Djava.class.path=" + classArchivePath;
  std::vector<JavaVMOption> options(4);
  options[0].optionString = const_cast<char*>("-Djava.compiler=NONE");
  options[1].optionString = &classPathOption[0];
  options[2].optionString = const_cast<char*>("-Xincgc");
  options[3].optionString = const_cast<char*>("-Dswing.noxp=true");
  for (JavaVMOption& option : options) option.extraInfo = nullptr;

  JavaVMInitArgs vmArgs;
  vmArgs.version = JNI_VERSION_1_2;
  vmArgs.nOptions = static_cast<jint>(options.size());
  vmArgs.options = options.data();
  // Lets the VM start even if it does not know a -X option such as -Xincgc.
  vmArgs.ignoreUnrecognized = JNI_TRUE;

  JavaVM* vm = nullptr;
  void* envPointer = nullptr;
  // JNI reports errors as negative values. This is the one failure returned without a message
  // here.
  if (createJavaVM(&vm, &envPointer, &vmArgs) < 0) return false;
  g_clientVm.vm = vm;
  g_clientVm.env = static_cast<JNIEnv*>(envPointer);
  JNIEnv* env = g_clientVm.env;
  const JNINativeInterface_* jni = env->functions;

  char channelText[kTextSize];
  snprintf(channelText, sizeof channelText, "-channel:%s", args.channel);
  jstring channel = NewJavaString(env, channelText);
  if (channel == nullptr) {
    char message[kChannelMessageSize];
    snprintf(message, sizeof message, kChannelFailed, channelText);
    ShowLauncherMessage(message, kLauncherCaption);
    return false;
  }

  // The order is channel, extras, login id, password. With two extras `count` is 5: the channel at
  // 0, the extras at 1 and 2, the login id at 3 and the password at 4.
  const jsize count = args.extraCount + 3;
  jclass stringClass = jni->FindClass(env, "java/lang/String");
  // `channel` is the initial value of every element, so element 0 needs no store of its own.
  jobjectArray array = stringClass ? jni->NewObjectArray(env, count, stringClass, channel) : nullptr;
  if (array == nullptr) {
    // Only a VM short of memory or without its class library gets here.
    ShowLauncherMessage("The Java VM could not make the application's argument list.", kLauncherCaption);
    return false;
  }
  for (int i = 0; i < args.extraCount; ++i) {
    jni->SetObjectArrayElement(env, array, i + 1, NewJavaString(env, args.extras[i]));
  }
  jni->SetObjectArrayElement(env, array, count - 2, MakeString(env, "-lid:%s", args.loginId));
  jni->SetObjectArrayElement(env, array, count - 1, MakeString(env, "-pswd:%s", args.password));

  // JNI expects the name with slashes, as in "com/example/App".
  jclass applicationClass = jni->FindClass(env, args.className);
  if (applicationClass == nullptr) {
    ShowAboutClass(kClassNotFound, args.className);
    return false;
  }
  // The signature means one String[] parameter and no return value; a constructor with other
  // parameters is not found.
  jmethodID constructor = jni->GetMethodID(env, applicationClass, "<init>", "([Ljava/lang/String;)V");
  if (constructor == nullptr) {
    ShowAboutClass(kNoConstructor, args.className);
    return false;
  }
  // The application's constructor runs inside this call, which returns only when it has ended. An
  // exception thrown there gives null.
  if (jni->NewObject(env, applicationClass, constructor, array) == nullptr) {
    ShowAboutClass(kNotInstantiated, args.className);
    return false;
  }
  return true;
}
