#include "machine_lock.h"

#include <cstring>

#include "setup_folder.h"

namespace {

// A run that has just ended may still be closing its handle or removing the
// folder.
constexpr int kTries = 5;
constexpr DWORD kRetryWaitMs = 20;

}  // namespace

MachineLock::State MachineLock::Take(std::string& why, const std::string& productKey) {
  file_.reset();
  for (int tries = 1;; ++tries) {
    // Judged afresh each time: an uninstall that has just ended removes the
    // folder when it is empty.
    std::string folder;
    if (!OpenSetupFolder(folder, why)) return Unusable;
    const std::string path = folder + LockFileNameFor(productKey);
    file_.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (file_) return Taken;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Busy;
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_PATH_NOT_FOUND) || tries == kTries) {
      why = path + " cannot be opened (error " + std::to_string(error) + ")";
      return Unusable;
    }
    Sleep(kRetryWaitMs);
  }
}

bool MachineLockBusy(const std::string& productKey) {
  MachineLock probe;
  std::string why;
  return probe.Take(why, productKey) == MachineLock::Busy;
}
