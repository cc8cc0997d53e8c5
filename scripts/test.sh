#!/usr/bin/env bash
# The whole test suite: builds both targets, then runs every test of the 64-bit
# build under wine64 and Xvfb, and the structural checks of the 32-bit deliverables.
# Extra arguments go to ctest (for example -R Plugin).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
x64=${VELOX_BUILD:-build/x64}
stop_wine() { WINEPREFIX="$PWD/$x64/wineprefix" wineserver -k >/dev/null 2>&1 || true; }
stop_wine
trap stop_wine EXIT
bash scripts/with-display.sh ctest --test-dir "$x64" --output-on-failure "$@"
