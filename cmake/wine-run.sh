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

# A run that fails without a byte of output says nothing about itself (a 32-bit test
# program under load once ended so in 0.02 s): then stderr gets what ran and its
# exit code. Watched only where the output goes to pipes, as under ctest: their
# reader waits for the end of the output anyway, and the bytes pass on unchanged
# and in their order (one stream when both share the pipe). A terminal, a file or
# /dev/null gets wine's output directly, as does every caller when the watch cannot
# be set up; a run that ends well is never waited for.
if ! [ -p /dev/stdout ] || ! [ -p /dev/stderr ]; then
  exec wine "$@"
fi
seen=${prefix}.seen.$$
: >"$seen" 2>/dev/null || exec wine "$@"
# Copies its input to its output; the first byte also goes to the marker file.
pass_on() {
  head -c 1 | tee -a "$seen"
  cat
}
exec {out}> >(pass_on)
passers=$!
if [ /dev/stdout -ef /dev/stderr ]; then
  exec {err}>&"$out"
else
  exec {err}> >(pass_on >&2)
  passers="$passers $!"
fi
wine "$@" 1>&"$out" 2>&"$err" {out}>&- {err}>&-
code=$?
exec {out}>&- {err}>&-
if [ "$code" -ne 0 ]; then
  # What the program wrote just before it ended may still be on its way: wait until
  # it has passed (a process the program started may keep the pipe open longer).
  for _ in $(seq 1 50); do
    [ -s "$seen" ] && break
    # shellcheck disable=SC2086
    kill -0 $passers 2>/dev/null || break
    sleep 0.1
  done
  if ! [ -s "$seen" ]; then
    printf 'wine-run.sh: exit code %d and no output from:' "$code" >&2
    printf ' %q' "$@" >&2
    printf ' (prefix %s)\n' "$prefix" >&2
  fi
fi
rm -f "$seen"
exit "$code"
