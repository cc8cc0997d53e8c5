// Drives the launcher's JNI sequence against a real Java VM on Linux: loads
// libjvm.so, then does what the launcher does after finding its files.
//   client_host LIBJVM CLASS_ARCHIVE CLASS CHANNEL LOGIN_ID PASSWORD [EXTRA...]
// Messages the launcher would show go to standard output as
// "MESSAGE [caption] text". After a successful start the host waits, as the
// launcher's message loop does, until the client ends the process.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "client_invocation.h"

void ShowLauncherMessage(const char* text, const char* caption) {
  printf("MESSAGE [%s] %s\n", caption, text);
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: client_host LIBJVM CLASS_ARCHIVE CLASS CHANNEL LOGIN_ID PASSWORD [EXTRA...]\n");
    return 2;
  }
  ClientArguments args{argv[3], argv[4], argv[5], argv[6], argv + 7, argc - 7};
  if (!ClientArgumentsFit(args)) return 0;

  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    printf("host: cannot load %s\n", dlerror());
    return 3;
  }
  auto createJavaVM = reinterpret_cast<CreateJavaVMFunction>(dlsym(library, "JNI_CreateJavaVM"));
  if (createJavaVM == nullptr) {
    printf("host: no JNI_CreateJavaVM\n");
    return 3;
  }
  if (!CreateClientObject(createJavaVM, argv[2], args)) {
    printf("host: start failed\n");
    fflush(stdout);
    return 0;
  }
  printf("host: started\n");
  fflush(stdout);
  for (;;) pause();
}
