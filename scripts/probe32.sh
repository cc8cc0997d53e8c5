#!/usr/bin/env bash
# probe32.sh I686_TESTS_BUILD [start|icon]: runs the 32-bit edit probe
# (tests/tools/edit-probe) under the 32-bit test tree's Wine (the classic 32-bit
# Wine under qemu-i386, cmake/wine-select.sh) in a prefix of its own, and prints
# its exit code; 124 means it ran out of time. "start" only starts a 32-bit program;
# no argument shows a dialog with an edit field; "icon" loads an icon. The prefix is
# made first (cmake/make-prefixes.sh, its lines on stderr, as the exit code is this
# script's output).
set -u
cd "$(dirname "$0")/.."
build=$1
shift
case $build in
  /*) prefix=$build/wineprefix-probe ;;
  *) prefix=$PWD/$build/wineprefix-probe ;;
esac
bash cmake/make-prefixes.sh "$prefix" >&2 || { echo 1; exit 1; }
bash scripts/with-display.sh timeout "${VELOX_PROBE_TIMEOUT:-300}" cmake/wine-run.sh "$prefix" \
  "$build/tests/tools/edit-probe/edit-probe.exe" "$@" >"$prefix-probe.log" 2>&1
rc=$?
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
echo "$rc"
