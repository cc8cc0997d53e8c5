#!/usr/bin/env bash
# Builds both targets: the shipped 32-bit deliverables (build/i686) and the 64-bit
# build of the same sources with its tests (build/x64, or $VELOX_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
x64=${VELOX_BUILD:-build/x64}
cmake --preset i686 >/dev/null
cmake --build --preset i686
cmake --preset x64 -B "$x64" >/dev/null
cmake --build "$x64"
