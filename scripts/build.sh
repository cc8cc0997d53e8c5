#!/usr/bin/env bash
# Builds the four trees: the shipped 32-bit deliverables (build/i686, Release,
# stripped), the shipped 64-bit launcher and plug-in (build/x64-release, Release,
# stripped), the 64-bit build of the same sources with its tests (build/x64, or
# $VELOX_BUILD) and the 32-bit build with its tests (build/i686-tests, or
# $VELOX_BUILD32), whose tests run under the 32-bit Wine (scripts/wine32-setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
x64=${VELOX_BUILD:-build/x64}
i686=${VELOX_BUILD32:-build/i686-tests}
cmake --preset i686 >/dev/null
cmake --build --preset i686
cmake --preset x64-release >/dev/null
cmake --build --preset x64-release
cmake --preset x64 -B "$x64" >/dev/null
cmake --build "$x64"
cmake --preset i686-tests -B "$i686" >/dev/null
cmake --build "$i686"
