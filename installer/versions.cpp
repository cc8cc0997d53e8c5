#include "versions.h"

#include <cstring>

#include "handles.h"
#include "paths.h"
#include "syslib.h"

namespace {

// version.dll is not one of the libraries every process has loaded, so it is bound
// from the system folder at first use and kept for the rest of the run.
struct VersionFunctions {
  using GetFileVersionInfoSizeAFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using GetFileVersionInfoAFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using VerQueryValueAFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

  GetFileVersionInfoSizeAFn getFileVersionInfoSizeA = nullptr;
  GetFileVersionInfoAFn getFileVersionInfoA = nullptr;
  VerQueryValueAFn verQueryValueA = nullptr;

  bool usable() const {
    return getFileVersionInfoSizeA != nullptr && getFileVersionInfoA != nullptr && verQueryValueA != nullptr;
  }
};

const VersionFunctions& Version() {
  static const VersionFunctions functions = [] {
    VersionFunctions bound;
    HMODULE module = LoadSystemLibrary("version.dll");
    bound.getFileVersionInfoSizeA =
        LookUpEntry<VersionFunctions::GetFileVersionInfoSizeAFn>(module, "GetFileVersionInfoSizeA");
    bound.getFileVersionInfoA = LookUpEntry<VersionFunctions::GetFileVersionInfoAFn>(module, "GetFileVersionInfoA");
    bound.verQueryValueA = LookUpEntry<VersionFunctions::VerQueryValueAFn>(module, "VerQueryValueA");
    return bound;
  }();
  return functions;
}

// Unsigned comparison of two words: FirstNewer when a is greater, SecondNewer when
// b is, SameAge on a tie.
VersionComparison Newer(DWORD a, DWORD b) { return a > b ? FirstNewer : (b > a ? SecondNewer : SameAge); }

}  // namespace

FileVersionInfo::FileVersionInfo() { memset(&fixedInfo, 0, sizeof fixedInfo); }

FileVersionInfo::~FileVersionInfo() = default;

bool FileVersionInfo::load(const char* path) {
  const VersionFunctions& version = Version();
  if (path == nullptr || !version.usable()) return false;
  DWORD ignored = 0;
  DWORD size = version.getFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return false;
  data.assign(size, 0);
  if (!version.getFileVersionInfoA(path, 0, size, data.data())) return false;
  void* root = nullptr;
  UINT rootSize = 0;
  if (!version.verQueryValueA(data.data(), "\\", &root, &rootSize) || root == nullptr) return false;
  memcpy(&fixedInfo, root, rootSize < sizeof fixedInfo ? rootSize : sizeof fixedInfo);
  return fixedInfo.dwSignature == VS_FFI_SIGNATURE;
}

bool ReadFileVersion(const char* path, DWORD* mostSignificant, DWORD* leastSignificant) {
  FileVersionInfo info;
  bool valid = info.load(path);
  *mostSignificant = valid ? info.fixedInfo.dwFileVersionMS : 0;
  *leastSignificant = valid ? info.fixedInfo.dwFileVersionLS : 0;
  return valid;
}

bool GetLastWriteTime(const char* path, FILETIME* lastWrite) {
  if (path == nullptr) return false;
  UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return false;
  return GetFileTime(file.get(), nullptr, nullptr, lastWrite) != FALSE;
}

VersionComparison CompareFileVersions(const char* pathA, const char* pathB, bool useTimes) {
  bool hasA = FileExists(pathA);
  bool hasB = FileExists(pathB);
  if (!hasA && !hasB) return NeitherExists;
  if (!hasA) return SecondNewer;
  if (!hasB) return FirstNewer;

  DWORD highA = 0, lowA = 0, highB = 0, lowB = 0;
  bool versionA = ReadFileVersion(pathA, &highA, &lowA);
  bool versionB = ReadFileVersion(pathB, &highB, &lowB);
  if (versionA && versionB) {
    VersionComparison newer = Newer(highA, highB);
    return newer == SameAge ? Newer(lowA, lowB) : newer;
  }

  FILETIME timeA, timeB;
  if (useTimes && GetLastWriteTime(pathA, &timeA) && GetLastWriteTime(pathB, &timeB)) {
    LONG order = CompareFileTime(&timeA, &timeB);
    return order > 0 ? FirstNewer : (order < 0 ? SecondNewer : SameAge);
  }
  return Undecided;
}
