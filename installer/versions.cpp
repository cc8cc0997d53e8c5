/*
 * Decides which of two files is newer, and separately parses and compares dotted version texts.
 * For files the evidence is tried in a fixed order: existence, then the version resources, then
 * the last-write times if the caller allows them. The version functions are bound at run time, and
 * a failure to bind them looks like a file without a version, so the comparison can still fall
 * back on times. The dotted versions touch no file and share no state with the rest.
 */
#include "versions.h"

#include <cstring>

#include "handles.h"
#include "paths.h"
#include "syslib.h"

namespace {

// version.dll, which not every process has loaded, bound from the system folder for
// as long as the value lives: a comparison binds it once for both of its files.
class VersionLibrary {
 public:
  // Reports no failure itself; usable() tests the three pointers before each read.
  VersionLibrary() : module_(LoadSystemLibrary("version.dll")) {
    getFileVersionInfoSizeA_ = LookUpEntry<GetFileVersionInfoSizeAFn>(module_.get(), "GetFileVersionInfoSizeA");
    getFileVersionInfoA_ = LookUpEntry<GetFileVersionInfoAFn>(module_.get(), "GetFileVersionInfoA");
    verQueryValueA_ = LookUpEntry<VerQueryValueAFn>(module_.get(), "VerQueryValueA");
  }
  VersionLibrary(const VersionLibrary&) = delete;
  VersionLibrary& operator=(const VersionLibrary&) = delete;

  // The fixed part of the version resource of `path`; false when the file has no
  // version resource whose root block is valid.
  bool ReadFixedInfo(const char* path, VS_FIXEDFILEINFO& info) const {
    // Cleared first, so that the early returns leave zeros, and so does the part a short block
    // does not fill.
    memset(&info, 0, sizeof info);
    if (path == nullptr || !usable()) return false;
    DWORD ignored = 0;
    DWORD size = getFileVersionInfoSizeA_(path, &ignored);
    if (size == 0) return false;
    std::vector<BYTE> data(size, 0);
    if (!getFileVersionInfoA_(path, 0, size, data.data())) return false;
    void* root = nullptr;
    UINT rootSize = 0;
    // "\\" names the root block. `root` points into `data`, so the block has to be copied out
    // before this function returns.
    if (!verQueryValueA_(data.data(), "\\", &root, &rootSize) || root == nullptr) return false;
    memcpy(&info, root, rootSize < sizeof info ? rootSize : sizeof info);
    // Also refuses a block too short to hold the signature, which is then still zero.
    return info.dwSignature == VS_FFI_SIGNATURE;
  }

 private:
  using GetFileVersionInfoSizeAFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using GetFileVersionInfoAFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using VerQueryValueAFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

  bool usable() const {
    return getFileVersionInfoSizeA_ != nullptr && getFileVersionInfoA_ != nullptr && verQueryValueA_ != nullptr;
  }

  // Has to live as long as the pointers below are used, since they point into the loaded library.
  UniqueLibrary module_;
  GetFileVersionInfoSizeAFn getFileVersionInfoSizeA_ = nullptr;
  GetFileVersionInfoAFn getFileVersionInfoA_ = nullptr;
  VerQueryValueAFn verQueryValueA_ = nullptr;
};

// (dwFileVersionMS, dwFileVersionLS) of a valid version resource; false and (0, 0)
// otherwise.
bool ReadFileVersion(const VersionLibrary& version, const char* path, DWORD* mostSignificant,
                     DWORD* leastSignificant) {
  VS_FIXEDFILEINFO info;
  bool valid = version.ReadFixedInfo(path, info);
  *mostSignificant = valid ? info.dwFileVersionMS : 0;
  *leastSignificant = valid ? info.dwFileVersionLS : 0;
  return valid;
}

// Unsigned comparison of two words: FirstNewer when a is greater, SecondNewer when
// b is, SameAge on a tie.
VersionComparison Newer(DWORD a, DWORD b) { return a > b ? FirstNewer : (b > a ? SecondNewer : SameAge); }

}  // namespace

// The temporary library lives until the call has returned, so each call loads it anew;
// CompareFileVersions shares one for its two files instead. Both output pointers are written in
// every case and must not be null.
bool ReadFileVersion(const char* path, DWORD* mostSignificant, DWORD* leastSignificant) {
  return ReadFileVersion(VersionLibrary(), path, mostSignificant, leastSignificant);
}

bool GetLastWriteTime(const char* path, FILETIME* lastWrite) {
  if (path == nullptr) return false;
  // Sharing is for reading only, so a file that another program has open for writing yields false.
  UniqueFile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return false;
  return GetFileTime(file.get(), nullptr, nullptr, lastWrite) != FALSE;
}

// A file that exists beats one that does not, whatever its version.
VersionComparison CompareFileVersions(const char* pathA, const char* pathB, bool useTimes) {
  bool hasA = FileExists(pathA);
  bool hasB = FileExists(pathB);
  if (!hasA && !hasB) return NeitherExists;
  if (!hasA) return SecondNewer;
  if (!hasB) return FirstNewer;

  DWORD highA = 0, lowA = 0, highB = 0, lowB = 0;
  const VersionLibrary version;
  bool versionA = ReadFileVersion(version, pathA, &highA, &lowA);
  bool versionB = ReadFileVersion(version, pathB, &highB, &lowB);
  // Both need a valid version; when just one has it, the versions say nothing and the times are
  // asked.
  if (versionA && versionB) {
    VersionComparison newer = Newer(highA, highB);
    return newer == SameAge ? Newer(lowA, lowB) : newer;
  }

  FILETIME timeA, timeB;
  // Both times must be readable; otherwise, or with `useTimes` false, the answer is Undecided.
  if (useTimes && GetLastWriteTime(pathA, &timeA) && GetLastWriteTime(pathB, &timeB)) {
    LONG order = CompareFileTime(&timeA, &timeB);
    return order > 0 ? FirstNewer : (order < 0 ? SecondNewer : SameAge);
  }
  return Undecided;
}

// "1.10.0" gives 1, 10, 0. Old contents of `parts` are dropped even when the text is refused.
bool ParseDottedVersion(const char* text, std::vector<unsigned long>& parts) {
  parts.clear();
  if (text == nullptr || *text == '\0') return false;
  const char* at = text;
  for (;;) {
    // Each part must begin with a digit, which refuses ".1", "1..2" and the end of "1.".
    if (*at < '0' || *at > '9') break;
    unsigned long long part = 0;
    while (*at >= '0' && *at <= '9') {
      part = part * 10 + static_cast<unsigned long long>(*at - '0');
      // Tested after every digit, so `part` is at most 4294967295 before it is multiplied and the
      // 64-bit value cannot overflow, however long the run of digits.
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
  // Parts read before the bad character are dropped, so "1.2b" does not leave a 1 and a 2 behind.
  parts.clear();
  return false;
}

// The first differing part decides: 1.10 against 1.9.5 gives 1, because 10 is greater than 9 and
// the 5 is not looked at. An empty list compares as version 0.
int CompareDottedVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  const size_t count = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < count; ++i) {
    const unsigned long left = i < a.size() ? a[i] : 0;
    const unsigned long right = i < b.size() ? b[i] : 0;
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}
