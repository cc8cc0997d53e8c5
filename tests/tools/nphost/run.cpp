// nphost-run PLUGIN NAME=VALUE...: a browser stand-in as a program of its own. It
// loads the plug-in, makes one instance with the given attributes, destroys it and
// shuts the plug-in down. It never loads the shell, so the plug-in meets a process
// without it. Exit codes: 0 done, 1 bad use, 2 the shell is loaded after all,
// 3 the plug-in did not load or start, 4 an instance call failed.
#include <stdlib.h>

#include <string>
#include <vector>

#include "npapi.h"

namespace {

void* PlainAlloc(uint32_t size) { return malloc(size ? size : 1); }

void PlainFree(void* block) { free(block); }

template <typename T>
T Export(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 1;
  }
  if (GetModuleHandleA("shell32.dll")) {
    return 2;
  }
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (int i = 2; i < argc; ++i) {
    std::string attribute = argv[i];
    size_t equals = attribute.find('=');
    if (equals == std::string::npos) {
      return 1;
    }
    names.push_back(attribute.substr(0, equals));
    values.push_back(attribute.substr(equals + 1));
  }
  std::vector<char*> argn;
  std::vector<char*> argvOut;
  for (size_t i = 0; i < names.size(); ++i) {
    argn.push_back(names[i].data());
    argvOut.push_back(values[i].data());
  }

  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    return 3;
  }
  auto getEntryPoints = Export<NP_GetEntryPointsFunc>(module, "NP_GetEntryPoints");
  auto initialize = Export<NP_InitializeFunc>(module, "NP_Initialize");
  auto shutdown = Export<NP_ShutdownFunc>(module, "NP_Shutdown");
  NPPluginFuncs pluginFuncs{};
  pluginFuncs.size = sizeof pluginFuncs;
  NPNetscapeFuncs browserFuncs{};
  browserFuncs.size = sizeof browserFuncs;
  browserFuncs.version = 0x0011;
  browserFuncs.memalloc = PlainAlloc;
  browserFuncs.memfree = PlainFree;
  int result = 3;
  if (getEntryPoints && initialize && shutdown &&
      getEntryPoints(&pluginFuncs) == NPERR_NO_ERROR &&
      initialize(&browserFuncs) == NPERR_NO_ERROR) {
    char type[] = "application/x-QBX-VELOX-LAUNCHER";
    NPP_t instance{};
    result = pluginFuncs.newp(type, &instance, NP_EMBED, static_cast<int16_t>(argn.size()),
                              argn.data(), argvOut.data(), nullptr) == NPERR_NO_ERROR &&
                     pluginFuncs.destroy(&instance, nullptr) == NPERR_NO_ERROR
                 ? 0
                 : 4;
    shutdown();
  }
  FreeLibrary(module);
  return result;
}
