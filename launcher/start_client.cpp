#include "start_client.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "class_archive.h"
#include "client_invocation.h"
#include "command_line.h"
#include "file_trust.h"
#include "settings.h"

namespace {

const char kDefaultClassArchive[] = "C:\\Program Files (x86)\\KVQ on the Web\\BRISK\\client.jar";
const char kDefaultVmLibrary[] = "C:\\Program Files (x86)\\KVQ on the Web\\BRISK\\jre\\bin\\client\\jvm.dll";
const char kNotAnArchive[] =
    "The start was refused: the class-path key given to the launcher does not name a Java archive.";
const char kNotAnApplicationClass[] =
    "The start was refused: the application class given to the launcher is not one it may start.";
const char kSettingsNotTrusted[] =
    "The start was refused: the settings file %s is a link, belongs to another account or may be changed by other "
    "users.";
const char kNotAFullPath[] = "The start was refused: the settings file names %s by a path that is not a full local path.";
const char kDefaultVmNotSafe[] =
    "The start was refused: no Java VM is recorded for this installation, and the folder of the built-in one (%s) "
    "is missing or may be changed by other users.";

const char kClassNotInArchive[] =
    "The start was refused: the application class given to the launcher is not in the class archive.";
const char kArchiveUnreadable[] = "The start was refused: the class archive %s cannot be read as a Java archive.";

void ShowAboutPath(const char* format, const std::string& path) {
  char message[2000];
  snprintf(message, sizeof message, format, path.c_str());
  ShowLauncherMessage(message, kLauncherCaption);
}

void ShowLoadFailure(const std::string& libraryPath, DWORD error) {
  char message[2000];
  int length = snprintf(message, sizeof message, "Please check your installation. Cannot load %s. Error=",
                        libraryPath.c_str());
  if (length < 0) return;
  size_t used = static_cast<size_t>(length) < sizeof message ? static_cast<size_t>(length) : sizeof message - 1;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, LANG_USER_DEFAULT,
                 message + used, static_cast<DWORD>(sizeof message - used), nullptr);
  message[sizeof message - 1] = '\0';
  ShowLauncherMessage(message, kLauncherCaption);
}

}  // namespace

void ShowLauncherMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

// The plug-in's words are in the ANSI code page, and a link's words were turned into
// it on the way in, so both give the client the same string for the same text.
std::u16string ToJavaUnits(const char* text) {
  const int length = static_cast<int>(strlen(text));
  if (length == 0) return std::u16string();
  int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (wideLength <= 0) return std::u16string();
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, length, &wide[0], wideLength);
  return std::u16string(wide.begin(), wide.end());
}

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
  UniqueFile settingsFile;
  if (g_launcher.settingsPath[0] != '\0') {
    switch (OpenTrustedFile(g_launcher.settingsPath, settingsFile)) {
      case FileTrust::Trusted:
        break;
      case FileTrust::Missing:
        // Not read at all: any user may make the file in the all-users folder
        // between this look and a read by name.
        g_launcher.settingsPath[0] = '\0';
        break;
      case FileTrust::Refused:
        ShowAboutPath(kSettingsNotTrusted, g_launcher.settingsPath);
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
  // On 32-bit Windows the built-in folder does not exist, and any user may make it.
  if (vmFile.source == FileSource::Default && !IsFolderChainTrusted(vmFile.path)) {
    ShowAboutPath(kDefaultVmNotSafe, vmFile.path);
    return false;
  }
  const std::string& classArchive = classArchiveFile.path;
  const std::string& vmLibrary = vmFile.path;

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
  // Decided before the VM is created: looking a class up runs its static initialiser.
  switch (FindArchiveEntryInFile(classArchive, ClassEntryName(className))) {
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
