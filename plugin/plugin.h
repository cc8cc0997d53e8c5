// What the plug-in's sources share: memory from the browser and the launch request.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "npapi.h"

extern HINSTANCE pluginModule;

// Every block the plug-in uses comes from the browser and goes back to it. Before
// NP_Initialize and after NP_Shutdown there is no browser table: allocation fails
// and freeing does nothing.
void* NPN_MemAlloc(uint32_t size);
void NPN_MemFree(void* block);
// The browser's table, kept from NP_Initialize to NP_Shutdown (null outside).
void UseBrowserTable(NPNetscapeFuncs* table);

char* DupString(const char* text);
// Releases an input when asked, also when the join itself failed.
char* JoinStrings(const char* first, const char* second, bool releaseFirst,
                  bool releaseSecond);
void ReleaseString(char** holder);
bool AddBackslash(char* path, size_t size);

// Starts the launcher for one embed element; reports nothing.
void StartLauncher(int16_t argc, char* argn[], char* argv[]);
