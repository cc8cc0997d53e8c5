// A library that loads but is no Java VM: it lacks JNI_CreateJavaVM.
#include <windows.h>

extern "C" __declspec(dllexport) int NotAJavaVm() { return 0; }
