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

bool ParseDottedVersion(const char* text, std::vector<unsigned long>& parts) {
  parts.clear();
  if (text == nullptr || *text == '\0') return false;
  const char* at = text;
  for (;;) {
    if (*at < '0' || *at > '9') break;
    unsigned long long part = 0;
    while (*at >= '0' && *at <= '9') {
      part = part * 10 + static_cast<unsigned long long>(*at - '0');
      if (part > 0xFFFFFFFFull) {
        parts.clear();
        return false;
      }
      ++at;
    }
    parts.push_back(static_cast<unsigned long>(part));
    if (*at == '\0') return true;
    if (*at != '.') break;
    ++at;
  }
  parts.clear();
  return false;
}

int CompareDottedVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  const size_t count = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < count; ++i) {
    const unsigned long left = i < a.size() ? a[i] : 0;
    const unsigned long right = i < b.size() ? b[i] : 0;
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}
