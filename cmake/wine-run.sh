#!/usr/bin/env bash
# Runs a Windows program under Wine in its own prefix: wine-run.sh PREFIX PROGRAM
# [ARGS...]. The Wine is the one the prefix needs (cmake/wine-select.sh): the
# system's wine64, or for the 32-bit test tree the classic 32-bit Wine under
# qemu-i386 beside it. Makes the prefix on first use
# (cmake/make-prefixes.sh), except for a test listing (--gtest_list_tests): ctest's
# discovery has a limit meant for listing, not for making a prefix on a fresh
# machine, so the suite and ctest make every prefix first and a listing without one
# fails at once, saying so.
set -u
prefix=$1
shift
# shellcheck source=cmake/wine-select.sh
source "$(dirname "$0")/wine-select.sh"
wine_select "$prefix" || exit 1

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko install prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix links the user's special folders into HOME; keep them in the build tree.
export HOME=${prefix}-home
mkdir -p "$HOME"

if [ ! -f "$prefix/.ready" ]; then
  for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
      echo "wine-run.sh: cannot list the tests of $1: its Wine prefix $prefix is not made, and a test listing does not make one (ctest makes the prefixes before it lists tests: cmake/make-prefixes.sh \$(cat $(dirname "$prefix")/wine-prefixes.txt))" >&2
      exit 1
    fi
  done
  bash "$(dirname "$0")/make-prefixes.sh" --one "$prefix" || exit 1
fi

# A persistent server, started with its output away from the caller's pipes, so
# that the system processes it spawns never hold a test runner's output open.
# When the server is new, start the system processes here too (wineboot), for the
# same reason.
(
  flock 9
  if wineserver -p >/dev/null 2>&1 </dev/null 9>&-; then
    wine wineboot >>"${prefix}-boot.log" 2>&1 </dev/null 9>&-
  fi
) 9>"${prefix}.lock"

# The program's output goes through files of its own, passed on to the caller as it
# comes and until the program ends: a process that Wine starts on demand and that
# outlives the program (the desktop's explorer.exe, which every later program of
# the prefix shares) inherits the program's output, and on the caller's pipe it
# would hold a test runner waiting for the end of that output for as long as it
# lives. A run that fails without a byte of output says nothing about itself (a
# 32-bit test program under load once ended so in 0.02 s): then stderr gets what
# ran and its exit code. Watched only where the output goes to pipes, as under
# ctest; a terminal, a file or /dev/null gets wine's output directly, as does every
# caller when the files cannot be made.
if ! [ -p /dev/stdout ] || ! [ -p /dev/stderr ]; then
  exec wine "$@"
fi
out=$(mktemp "${prefix}.out.XXXXXX" 2>/dev/null) || exec wine "$@"
err=
if [ /dev/stdout -ef /dev/stderr ]; then
  # One stream: both in one file, in their order.
  wine "$@" 0<&0 >"$out" 2>&1 &
else
  err=$(mktemp "${prefix}.err.XXXXXX" 2>/dev/null) || { rm -f "$out"; exec wine "$@"; }
  wine "$@" 0<&0 >"$out" 2>"$err" &
fi
program=$!
trap 'kill "$program" 2>/dev/null' TERM INT HUP
# Each follower ends once the program has, after passing on all it wrote.
tail -s 0.1 -c +1 -f --pid="$program" "$out" &
followers=$!
if [ -n "$err" ]; then
  tail -s 0.1 -c +1 -f --pid="$program" "$err" >&2 &
  followers="$followers $!"
fi
wait "$program"
code=$?
# shellcheck disable=SC2086
wait $followers
if [ "$code" -ne 0 ] && ! [ -s "$out" ] && { [ -z "$err" ] || ! [ -s "$err" ]; }; then
  printf 'wine-run.sh: exit code %d and no output from:' "$code" >&2
  printf ' %q' "$@" >&2
  printf ' (prefix %s)\n' "$prefix" >&2
fi
rm -f "$out" ${err:+"$err"}
exit "$code"
