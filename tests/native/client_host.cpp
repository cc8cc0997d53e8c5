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
#include "platform.h"

void ShowLauncherMessage(const char* text, const char* caption) {
  printf("MESSAGE [%s] %s\n", caption, text);
  fflush(stdout);
}

// Linux hands the host UTF-8; bytes that are not (an overlong C0 8A among them)
// become U+FFFD, as a Windows code page conversion never yields a control
// character the page did not give.
std::u16string ToJavaUnits(const char* text) {
  std::u16string units;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned char lead = *p;
    int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = more == 0 ? lead : more == 1 ? (lead & 0x1F) : more == 2 ? (lead & 0x0F) : (lead & 0x07);
    int taken = 1;
    bool ok = more >= 0;
    for (int i = 1; ok && i <= more; ++i, ++taken) {
      if ((p[i] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i] & 0x3F);
    }
    static const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (c < smallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      units += u'\uFFFD';
      ++p;
      continue;
    }
    if (c >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
    p += taken;
  }
  return units;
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
