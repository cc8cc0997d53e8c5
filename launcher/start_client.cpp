#include "start_client.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "class_archive.h"
#include "client_invocation.h"
#include "command_line.h"
#include "image_machine.h"
#include "platform.h"
#include "settings.h"
#include "trust.h"

namespace {

#ifdef _WIN64
// A 64-bit install lives in the 64-bit program files folder, and a 64-bit Java
// runtime has only the server VM.
const char kDefaultClassArchive[] = "C:\\Program Files\\KVQ on the Web\\BRISK\\client.jar";
const char kDefaultVmLibrary[] = "C:\\Program Files\\KVQ on the Web\\BRISK\\jre\\bin\\server\\jvm.dll";
#else
const char kDefaultClassArchive[] = "C:\\Program Files (x86)\\KVQ on the Web\\BRISK\\client.jar";
const char kDefaultVmLibrary[] = "C:\\Program Files (x86)\\KVQ on the Web\\BRISK\\jre\\bin\\client\\jvm.dll";
#endif
const char kNotAnArchive[] =
    "The start was refused: the class-path key given to the launcher does not name a Java archive.";
const char kNotAnApplicationClass[] =
    "The start was refused: the application class given to the launcher is not one it may start.";
// The settings file, the class archive or the Java VM library, or a folder on the
// way to one of them.
const char kNotTrusted[] =
    "The start was refused: %s %s is a link, belongs to another account or may be changed by other users.";
const char kFolderNotTrusted[] =
    "The start was refused: the folder %s on the way to %s %s is a link, belongs to another account or may be "
    "changed by other users.";
const char kNotAFullPath[] = "The start was refused: the settings file names %s by a path that is not a full local path.";
const char kDefaultVmNotSafe[] =
    "The start was refused: no Java VM is recorded for this installation, and the folder of the built-in one (%s) "
    "is missing or may be changed by other users.";

const char kOtherMachine[] =
    "The start was refused: the Java runtime at %s is %s; this launcher is %s and can only load a Java runtime "
    "of its own kind.";

const char kClassNotInArchive[] =
    "The start was refused: the application class given to the launcher is not in the class archive.";
const char kArchiveUnreadable[] = "The start was refused: the class archive %s cannot be read as a Java archive.";

// System texts are fetched with their inserts left in, since the arguments they
// expect are not known. The loader's texts name the file as %1: that is the
// library. Any other insert is dropped rather than shown as "%2".
std::string FillSystemInserts(const char* text, const std::string& path) {
  std::string filled;
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] != '%' || c[1] < '1' || c[1] > '9') {
      filled += *c;
      continue;
    }
    const char* end = c + 1;
    while (*end >= '0' && *end <= '9') ++end;
    if (end - c == 2 && c[1] == '1') filled += path;
    // An insert may carry a printf form between exclamation marks.
    if (*end == '!') {
      const char* close = strchr(end + 1, '!');
      if (close != nullptr) end = close + 1;
    }
    c = end - 1;
  }
  return filled;
}

void ShowAboutPath(const char* format, const std::string& path) {
  char message[2000];
  snprintf(message, sizeof message, format, path.c_str());
  ShowLauncherMessage(message, kLauncherCaption);
}

std::string AboutPath(const char* format, const std::string& path) {
  char message[2000];
  snprintf(message, sizeof message, format, path.c_str());
  return message;
}

std::string LoadFailureText(const std::string& libraryPath, DWORD error) {
  char message[2000];
  int length = snprintf(message, sizeof message, "Please check your installation. Cannot load %s. Error=",
                        libraryPath.c_str());
  if (length < 0) return std::string();
  size_t used = static_cast<size_t>(length) < sizeof message ? static_cast<size_t>(length) : sizeof message - 1;
  char reason[2000] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, LANG_USER_DEFAULT,
                 reason, sizeof reason, nullptr);
  reason[sizeof reason - 1] = '\0';
  snprintf(message + used, sizeof message - used, "%s", FillSystemInserts(reason, libraryPath).c_str());
  return message;
}

void ShowLoadFailure(const std::string& libraryPath, DWORD error) {
  ShowLauncherMessage(LoadFailureText(libraryPath, error).c_str(), kLauncherCaption);
}

// The refusal of `path` (called `what`) as the trust check left it: the file
// itself, or the folder on the way that failed.
std::string NotTrustedText(const char* what, const std::string& path, const trust::HeldPath& held) {
  char message[2000];
  if (held.where().empty() || held.where() == path) {
    snprintf(message, sizeof message, kNotTrusted, what, path.c_str());
  } else {
    snprintf(message, sizeof message, kFolderNotTrusted, held.where().c_str(), what, path.c_str());
  }
  return message;
}

}  // namespace

bool StartClientApplication(HINSTANCE instance, const char* classPathKey, const char* className,
                            const char* channel, const char* loginId, const char* password,
                            const char* const* extras, int count) {
  g_launcher.instance = instance;
  ClientArguments args{className, channel, loginId, password, extras, count};
  if (!ClientArgumentsFit(args)) return false;
  // Both words come from a web page. The messages do not repeat them: a page could
  // otherwise put a text of its choosing before the user under this program's name.
  if (!IsClassArchiveKey(classPathKey)) {
    ShowLauncherMessage(kNotAnArchive, kLauncherCaption);
    return false;
  }
  if (!IsApplicationClassName(className)) {
    ShowLauncherMessage(kNotAnApplicationClass, kLauncherCaption);
    return false;
  }

  ComputeSettingsPath();
  // Held while the values are read: nobody can change or swap the file meanwhile.
  // Its folder is shared: others may add to it, never remove or rename.
  trust::HeldPath settingsFile;
  if (g_launcher.settingsPath[0] != '\0') {
    switch (trust::OpenTrustedSharedFile(g_launcher.settingsPath, settingsFile)) {
      case trust::FileTrust::Trusted:
        break;
      case trust::FileTrust::Missing:
        // Not read at all: any user may make the file in the all-users folder
        // between this look and a read by name.
        g_launcher.settingsPath[0] = '\0';
        break;
      case trust::FileTrust::Refused:
        ShowLauncherMessage(NotTrustedText("the settings file", g_launcher.settingsPath, settingsFile).c_str(),
                            kLauncherCaption);
        return false;
    }
  }
  InstalledFile classArchiveFile = ResolveInstalledFile(classPathKey, "client.jar", kDefaultClassArchive);
  if (classArchiveFile.source == FileSource::Refused) {
    // The key is word 1, from the page: the message names the file, not the key.
    ShowAboutPath(kNotAFullPath, "the class archive");
    return false;
  }
  InstalledFile vmFile = ResolveInstalledFile("jvm.dll", "jvm.dll", kDefaultVmLibrary);
  settingsFile.reset();
  if (vmFile.source == FileSource::Refused) {
    ShowAboutPath(kNotAFullPath, "the Java VM library");
    return false;
  }
  const std::string launcherFolder = LauncherFolder();
  // Each file, its folder and every folder above it stay held until the name has
  // been used: by LoadLibraryExA, and by the VM, which opens the archive by name.
  trust::HeldPath vmHeld;
  std::string refusal = InstalledFileRefusal(vmFile, InstalledKind::VmLibrary, launcherFolder, vmHeld);
  if (!refusal.empty()) {
    ShowLauncherMessage(refusal.c_str(), kLauncherCaption);
    return false;
  }
  const std::string& classArchive = classArchiveFile.path;
  const std::string& vmLibrary = vmFile.path;

  // Read through the handle that was judged. A library of the other machine would
  // only give the loader's bare "bad format"; a file that is no PE at all is what
  // the loader would refuse as such.
  WORD vmMachine = 0;
  if (!ReadImageMachine(vmHeld.file(), &vmMachine)) {
    ShowLoadFailure(vmLibrary, ERROR_BAD_EXE_FORMAT);
    return false;
  }
  if (vmMachine != LauncherMachine()) {
    char message[2000];
    snprintf(message, sizeof message, kOtherMachine, vmLibrary.c_str(), MachineText(vmMachine).c_str(),
             MachineText(LauncherMachine()).c_str());
    ShowLauncherMessage(message, kLauncherCaption);
    return false;
  }

  SetErrorMode(0);
  // Never freed: the VM and the client run from it for the rest of the process.
  // The VM library's own dependencies are looked for beside it, not in the folder
  // the browser happened to be in (the current folder is out of the search anyway).
  HMODULE library = LoadLibraryExA(vmLibrary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    ShowLoadFailure(vmLibrary, GetLastError());
    return false;
  }
  auto createJavaVM =
      reinterpret_cast<CreateJavaVMFunction>(reinterpret_cast<void*>(GetProcAddress(library, "JNI_CreateJavaVM")));
  if (createJavaVM == nullptr) {
    char message[2000];
    snprintf(message, sizeof message,
             "Please check your Tessaly installation.  It contains the incorrect version of %s", vmLibrary.c_str());
    ShowLauncherMessage(message, "Missing library");
    return false;
  }
  trust::HeldPath archiveHeld;
  refusal = InstalledFileRefusal(classArchiveFile, InstalledKind::ClassArchive, launcherFolder, archiveHeld);
  if (!refusal.empty()) {
    ShowLauncherMessage(refusal.c_str(), kLauncherCaption);
    return false;
  }
  // Decided before the VM is created: looking a class up runs its static initialiser.
  switch (FindArchiveEntryInHandle(archiveHeld.file(), ClassEntryName(className))) {
    case ArchiveAnswer::HasEntry:
      break;
    case ArchiveAnswer::NoEntry:
      ShowLauncherMessage(kClassNotInArchive, kLauncherCaption);
      return false;
    case ArchiveAnswer::Malformed:
    case ArchiveAnswer::Unreadable:
      ShowAboutPath(kArchiveUnreadable, classArchive);
      return false;
  }
  return CreateClientObject(createJavaVM, classArchive, args);
}

std::string InstalledFileRefusal(const InstalledFile& file, InstalledKind kind, const std::string& launcherFolder,
                                 trust::HeldPath& held) {
  const bool vm = kind == InstalledKind::VmLibrary;
  switch (trust::OpenTrustedPath(file.path, launcherFolder, held)) {
    case trust::FileTrust::Trusted:
      return std::string();
    case trust::FileTrust::Missing:
      // On 32-bit Windows the built-in folder does not exist, and any user may make it.
      if (vm && file.source == FileSource::Default) return AboutPath(kDefaultVmNotSafe, file.path);
      // Not loaded or read by a name that others might fill in meanwhile; what the
      // system would have answered.
      return vm ? LoadFailureText(file.path, ERROR_MOD_NOT_FOUND) : AboutPath(kArchiveUnreadable, file.path);
    case trust::FileTrust::Refused:
      break;
  }
  if (vm && file.source == FileSource::Default) return AboutPath(kDefaultVmNotSafe, file.path);
  return NotTrustedText(vm ? "the Java VM library" : "the class archive", file.path, held);
}
