#pragma once

// Polling for something another thread or process brings about.

#include <windows.h>

#include <functional>

// Long enough for what a test waits for under a loaded machine; a wait that runs
// out is a failure, not a result.
constexpr DWORD kPatienceMs = 30000;

// Asks `condition` every `pollMs` until it holds or `timeoutMs` has passed; true
// when it held. A zero timeout asks once.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kPatienceMs, DWORD pollMs = 50);
