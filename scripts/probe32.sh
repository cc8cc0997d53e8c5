#!/usr/bin/env bash
# probe32.sh I686_TESTS_BUILD [start|icon]: runs the 32-bit edit probe
# (tests/tools/edit-probe) under wine64 in a prefix of its own and prints its exit
# code: what wine64's wow64 mode can do on this machine; 124 means it ran out of
# time. The prefix is made first, with its own limit (cmake/make-prefixes.sh, its
# lines on stderr, as the exit code is this script's output).
set -u
cd "$(dirname "$0")/.."
build=$1
shift
case $build in
  /*) prefix=$build/wineprefix-probe ;;
  *) prefix=$PWD/$build/wineprefix-probe ;;
esac
bash cmake/make-prefixes.sh "$prefix" >&2 || exit 1
bash scripts/with-display.sh timeout 120 cmake/wine-run.sh "$prefix" \
  "$build/tests/tools/edit-probe/edit-probe.exe" "$@" >/dev/null 2>&1
rc=$?
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
echo "$rc"
