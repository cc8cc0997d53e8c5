#include "machine_lock.h"

#include "setup_folder.h"

namespace {

const char kLockName[] = "setup.lock";

// A run that has just ended may still be closing its handle.
constexpr int kDeniedTries = 5;
constexpr DWORD kDeniedWaitMs = 20;

}  // namespace

MachineLock::State MachineLock::Take(std::string& why) {
  file_.reset();
  std::string folder;
  if (!OpenSetupFolder(folder, why)) return Unusable;
  const std::string path = folder + kLockName;
  for (int tries = 1;; ++tries) {
    file_.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (file_) return Taken;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Busy;
    if (error != ERROR_ACCESS_DENIED || tries == kDeniedTries) {
      why = path + " cannot be opened (error " + std::to_string(error) + ")";
      return Unusable;
    }
    Sleep(kDeniedWaitMs);
  }
}

bool MachineLockBusy() {
  MachineLock probe;
  std::string why;
  return probe.Take(why) == MachineLock::Busy;
}
