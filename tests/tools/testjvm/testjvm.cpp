// A stand-in for a Java runtime's jvm.dll: JNI_CreateJavaVM hands out a JNI
// function table that writes every call it gets, with its arguments, to
// testjvm-record.txt beside the library. testjvm.ini beside the library can make
// one call fail:
//   [testjvm]
//   fail=NewStringUTF:3     ; the third NewStringUTF answers null
// Strings made with NewString are recorded with every UTF-16 unit outside printable
// ASCII written as \uXXXX, so that a test sees the exact units the VM was given.
// A call name alone means its first call; JNI_CreateJavaVM fails with JNI_ERR,
// every other call with null. Calls this stand-in does not expect are recorded
// as "unexpected ..." and answer 0.
//
// Built as companionjvm.dll (TESTJVM_COMPANION) it also imports vmcompanion.dll,
// calls it first thing in JNI_CreateJavaVM and records the process's current
// folder, so that a test sees where the loader found that dependency.

#define _JNI_IMPLEMENTATION_
#include <jni.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifdef TESTJVM_COMPANION
extern "C" __declspec(dllimport) void CompanionRan();
#endif

namespace {

struct JavaThing {
  std::string label;  // string3, class1, array1, ...
  std::string text;   // a string's text, a class's name, a method's name and signature
  std::vector<const JavaThing*> elements;  // an array's
};

struct StandIn {
  std::string folder;  // of this library, ending in a backslash
  std::string failCall;
  int failOrdinal = 0;
  std::map<std::string, int> callCounts;
  std::map<std::string, int> labelCounts;
  std::deque<JavaThing> things;  // stable addresses: handed out as JNI references
  JNINativeInterface_ functions;
  JNIInvokeInterface_ invokeFunctions;
  JNIEnv env;
  JavaVM vm;
};
StandIn g_standIn;

void Record(const char* format, ...) {
  char line[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string path = g_standIn.folder + "testjvm-record.txt";
  if (FILE* file = fopen(path.c_str(), "ab")) {
    fprintf(file, "%s\n", line);
    fclose(file);
  }
}

// Counts the call and tells whether it is the one chosen to fail.
bool ShouldFail(const char* call) {
  int ordinal = ++g_standIn.callCounts[call];
  return g_standIn.failCall == call && g_standIn.failOrdinal == ordinal;
}

JavaThing* Make(const char* kind, const std::string& text) {
  g_standIn.things.push_back(JavaThing{kind + std::to_string(++g_standIn.labelCounts[kind]), text, {}});
  return &g_standIn.things.back();
}

const char* Label(const void* reference) {
  return reference ? static_cast<const JavaThing*>(reference)->label.c_str() : "null";
}

void ReadControlFile() {
  char self[MAX_PATH] = "";
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ReadControlFile), &module);
  GetModuleFileNameA(module, self, sizeof self);
  std::string folder = self;
  g_standIn.folder = folder.substr(0, folder.find_last_of('\\') + 1);

  char fail[256] = "";
  GetPrivateProfileStringA("testjvm", "fail", "", fail, sizeof fail, (g_standIn.folder + "testjvm.ini").c_str());
  std::string text = fail;
  size_t colon = text.find(':');
  g_standIn.failCall = text.substr(0, colon);
  g_standIn.failOrdinal = colon == std::string::npos ? 1 : atoi(text.c_str() + colon + 1);
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
  if (ShouldFail("NewStringUTF")) {
    Record("NewStringUTF \"%s\" -> null", text);
    return nullptr;
  }
  JavaThing* string = Make("string", text);
  Record("NewStringUTF \"%s\" -> %s", text, string->label.c_str());
  return reinterpret_cast<jstring>(string);
}

std::string EscapedUnits(const jchar* units, jsize length) {
  std::string text;
  for (jsize i = 0; units != nullptr && i < length; ++i) {
    if (units[i] >= 0x20 && units[i] < 0x7F && units[i] != '\\') {
      text += static_cast<char>(units[i]);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(units[i]));
      text += escape;
    }
  }
  return text;
}

jstring JNICALL NewString(JNIEnv*, const jchar* units, jsize length) {
  std::string text = EscapedUnits(units, length);
  if (ShouldFail("NewString")) {
    Record("NewString \"%s\" -> null", text.c_str());
    return nullptr;
  }
  JavaThing* string = Make("string", text);
  Record("NewString \"%s\" -> %s", text.c_str(), string->label.c_str());
  return reinterpret_cast<jstring>(string);
}

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  JavaThing* found = ShouldFail("FindClass") ? nullptr : Make("class", name);
  Record("FindClass \"%s\" -> %s", name, Label(found));
  return reinterpret_cast<jclass>(found);
}

jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass elementClass, jobject initial) {
  JavaThing* array = nullptr;
  if (!ShouldFail("NewObjectArray")) {
    array = Make("array", "");
    array->elements.assign(length, reinterpret_cast<const JavaThing*>(initial));
  }
  Record("NewObjectArray %d %s %s -> %s", static_cast<int>(length), Label(elementClass), Label(initial), Label(array));
  return reinterpret_cast<jobjectArray>(array);
}

void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray arrayReference, jsize index, jobject value) {
  ShouldFail("SetObjectArrayElement");
  auto* array = reinterpret_cast<JavaThing*>(arrayReference);
  bool inside = array != nullptr && index >= 0 && static_cast<size_t>(index) < array->elements.size();
  if (inside) array->elements[index] = reinterpret_cast<const JavaThing*>(value);
  Record("SetObjectArrayElement %s %d %s%s", Label(array), static_cast<int>(index), Label(value),
         inside ? "" : " (out of range)");
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass owner, const char* name, const char* signature) {
  JavaThing* method = ShouldFail("GetMethodID") ? nullptr : Make("method", std::string(name) + signature);
  Record("GetMethodID %s \"%s\" \"%s\" -> %s", Label(owner), name, signature, Label(method));
  return reinterpret_cast<jmethodID>(method);
}

jobject JNICALL NewObject(JNIEnv*, jclass owner, jmethodID constructor, ...) {
  va_list args;
  va_start(args, constructor);
  auto* array = reinterpret_cast<const JavaThing*>(va_arg(args, jobject));
  va_end(args);
  JavaThing* object = ShouldFail("NewObject") ? nullptr : Make("object", "");
  Record("NewObject %s %s %s -> %s", Label(owner), Label(constructor), Label(array), Label(object));
  // What the constructor received, element by element.
  if (array != nullptr) {
    for (size_t i = 0; i < array->elements.size(); ++i) {
      const JavaThing* element = array->elements[i];
      if (element == nullptr) {
        Record("argument %u: null", static_cast<unsigned>(i));
      } else {
        Record("argument %u: %s", static_cast<unsigned>(i), element->text.c_str());
      }
    }
  }
  return reinterpret_cast<jobject>(object);
}

template <size_t Slot>
jint JNICALL UnexpectedEnvCall(void*) {
  Record("unexpected JNIEnv call, table slot %u", static_cast<unsigned>(Slot));
  return 0;
}

template <size_t Slot>
jint JNICALL UnexpectedVmCall(void*) {
  Record("unexpected JavaVM call, table slot %u", static_cast<unsigned>(Slot));
  return 0;
}

// Every slot of a function table, reserved ones included, gets a recording stub.
template <size_t... Slots>
void FillEnvTable(JNINativeInterface_* table, std::index_sequence<Slots...>) {
  void* stubs[] = {reinterpret_cast<void*>(&UnexpectedEnvCall<Slots>)...};
  static_assert(sizeof stubs == sizeof *table, "one stub per slot");
  memcpy(static_cast<void*>(table), stubs, sizeof stubs);
}

template <size_t... Slots>
void FillVmTable(JNIInvokeInterface_* table, std::index_sequence<Slots...>) {
  void* stubs[] = {reinterpret_cast<void*>(&UnexpectedVmCall<Slots>)...};
  static_assert(sizeof stubs == sizeof *table, "one stub per slot");
  memcpy(static_cast<void*>(table), stubs, sizeof stubs);
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* startArguments) {
  ReadControlFile();
#ifdef TESTJVM_COMPANION
  CompanionRan();
  char currentFolder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof currentFolder, currentFolder);
  Record("current folder %s", currentFolder);
#endif
  auto* init = static_cast<JavaVMInitArgs*>(startArguments);
  Record("JNI_CreateJavaVM version=0x%08x nOptions=%d ignoreUnrecognized=%d", static_cast<unsigned>(init->version),
         static_cast<int>(init->nOptions), static_cast<int>(init->ignoreUnrecognized));
  for (jint i = 0; i < init->nOptions; ++i) {
    Record("option %d: %s%s", static_cast<int>(i), init->options[i].optionString,
           init->options[i].extraInfo ? " (extraInfo set)" : "");
  }
  if (ShouldFail("JNI_CreateJavaVM")) {
    Record("-> JNI_ERR");
    return JNI_ERR;
  }

  JNINativeInterface_& table = g_standIn.functions;
  FillEnvTable(&table, std::make_index_sequence<sizeof(JNINativeInterface_) / sizeof(void*)>());
  table.NewStringUTF = NewStringUTF;
  table.NewString = NewString;
  table.FindClass = FindClass;
  table.NewObjectArray = NewObjectArray;
  table.SetObjectArrayElement = SetObjectArrayElement;
  table.GetMethodID = GetMethodID;
  table.NewObject = NewObject;
  FillVmTable(&g_standIn.invokeFunctions, std::make_index_sequence<sizeof(JNIInvokeInterface_) / sizeof(void*)>());
  g_standIn.env.functions = &g_standIn.functions;
  g_standIn.vm.functions = &g_standIn.invokeFunctions;
  *vm = &g_standIn.vm;
  *env = &g_standIn.env;
  Record("-> JNI_OK");
  return JNI_OK;
}
