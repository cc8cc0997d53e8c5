// A self-registering library that can only load when reghelper.dll is found.
#include <windows.h>

extern "C" __declspec(dllimport) int WINAPI RegHelperValue();

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" HRESULT WINAPI DllRegisterServer() { return RegHelperValue() == 42 ? S_OK : E_FAIL; }

extern "C" HRESULT WINAPI DllUnregisterServer() { return S_OK; }
