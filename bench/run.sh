#!/usr/bin/env bash
# The benchmarks: bash bench/run.sh [--rounds N] [--sizes 2000,5000,10000,20000] [--only install,upgrade,startup,launch]
# Builds first, then measures each benchmark side by side with its plain
# counterpart in a Wine prefix of its own (build/x64/bench), and counts the install's
# wine-server requests per file. Not a test: the times depend on the machine and on
# what else runs on it. See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The install benchmark's peer installer, and strace, which counts the installs'
# system calls. Only the benchmark needs them, so they are installed here and not
# with the build's packages; without them the NSIS rows and the counts say so.
missing=()
command -v makensis >/dev/null 2>&1 || missing+=(nsis)
command -v strace >/dev/null 2>&1 || missing+=(strace)
if [ ${#missing[@]} -ne 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "bench: could not install Debian's ${missing[*]}; the rows that need them will say so" >&2
  fi
fi
x64=${VELOX_BUILD:-build/x64}
# One prefix for both bitnesses, made and run by the classic 32-bit Wine under
# qemu-i386 (cmake/wine-select.sh): its wine64 runs the 64-bit rows natively, and
# the 32-bit rows run through qemu, as the 32-bit test lane does.
export VELOX_WINE_BITS=32
bash scripts/with-display.sh python3 bench/bench.py "$x64" "$x64/bench" "$@"
