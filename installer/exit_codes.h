#pragma once

// The exit codes of setup.exe's programs run with switches (the unattended install,
// the uninstall) and of a command line the dialog cannot use: the ones deployment
// tools know from msiexec.
constexpr int kExitInstalled = 0;
constexpr int kExitBadSwitch = 87;         // ERROR_INVALID_PARAMETER
constexpr int kExitCancelled = 1602;       // ERROR_INSTALL_USEREXIT
constexpr int kExitFailed = 1603;          // ERROR_INSTALL_FAILURE
constexpr int kExitAlreadyRunning = 1618;  // ERROR_INSTALL_ALREADY_RUNNING
constexpr int kExitNewerInstalled = 1638;  // ERROR_PRODUCT_VERSION
constexpr int kExitRestartNeeded = 3010;   // ERROR_SUCCESS_REBOOT_REQUIRED
