#!/usr/bin/env bash
# The whole test suite: builds the three trees, then runs two lanes side by side,
# each under Xvfb with ctest -j2 (VELOX_JOBS):
#   x64  - every test of the 64-bit build under the system's wine64, and the
#          structural checks of the shipped 32-bit deliverables;
#   i686 - every test of the 32-bit build under the classic 32-bit Wine run by
#          qemu-i386 (scripts/wine32-setup.sh), on every machine.
# A machine where the 32-bit Wine cannot start a 32-bit program does not run the
# i686 lane and says why; that fails the suite in CI (CI=true) or with
# VELOX_REQUIRE_32BIT=1 (VELOX_REQUIRE_32BIT=0 turns it off).
# Before any test is listed or run, every Wine prefix both lanes need is made, one
# at a time, with a line each (cmake/make-prefixes.sh; a fresh machine takes minutes).
# Each lane's time is printed with its counts.
# Extra arguments go to both ctest runs (for example -R Plugin).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
x64=${VELOX_BUILD:-build/x64}
i686=${VELOX_BUILD32:-build/i686-tests}
jobs=${VELOX_JOBS:-2}
logs=$(mktemp -d)

# Every test program has a prefix of its own (wineprefix-NAME), the road one more.
stop_wine() {
  local prefix
  for prefix in "$PWD/$x64"/wineprefix* "$PWD/$i686"/wineprefix*; do
    if [ -f "$prefix/system.reg" ]; then WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; fi
  done
  return 0
}
stop_wine
trap 'stop_wine; rm -rf "$logs"' EXIT

require32=${VELOX_REQUIRE_32BIT:-}
if [ -z "$require32" ]; then
  require32=0
  [ "${CI:-}" = true ] && require32=1
fi

# Every Wine prefix the lanes need, made before any test is listed or run: each
# tree's base prefix with wineboot, the others as copies of it. Then one 32-bit
# program tells that the 32-bit Wine runs here (tests/tools/edit-probe).
prefixes() { # prefixes BUILD: the Wine prefixes the build's tests need
  cat "$1/wine-prefixes.txt"
}
echo "== Wine prefixes (made once per build tree, one at a time; VELOX_PREFIX_TIMEOUT s each)"
prefix_start=$SECONDS
mapfile -t needed < <(prefixes "$x64")
bash cmake/make-prefixes.sh "${needed[@]}"
x64_prefix_seconds=$((SECONDS - prefix_start))
lane32_off=
prefix_start=$SECONDS
mapfile -t needed < <(prefixes "$i686")
if ! bash cmake/make-prefixes.sh "${needed[@]}"; then
  lane32_off="the 32-bit Wine (${VELOX_WINE32_HOME:-/opt/velox-wine32}, qemu-i386) could not make the 32-bit tree's Wine prefixes (above)"
else
  start_rc=$(bash scripts/probe32.sh "$i686" start) || start_rc=1
  if [ "$start_rc" -ne 0 ]; then
    lane32_off="the 32-bit Wine (${VELOX_WINE32_HOME:-/opt/velox-wine32}, qemu-i386) did not start a 32-bit program (probe exit code $start_rc; $i686/wineprefix-probe-probe.log)"
  fi
fi
i686_prefix_seconds=$((SECONDS - prefix_start))
echo "every prefix the tests need is made (x64: $x64_prefix_seconds s; i686, with the 32-bit Wine and its probe: $i686_prefix_seconds s)"
echo

lane() { # lane NAME BUILD CTEST-ARGS...
  local name=$1 build=$2
  shift 2
  local start=$SECONDS
  bash scripts/with-display.sh ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error "$@" >"$logs/$name.out" 2>&1
  local rc=$?
  # ctest goes on when a program's listing fails; the lane must not.
  if grep -q 'Error running test executable' "$logs/$name.out"; then rc=1; fi
  echo "$((SECONDS - start))" >"$logs/$name.seconds"
  return $rc
}
set +e
lane x64 "$x64" "$@" &
x64_pid=$!
if [ -z "$lane32_off" ]; then
  lane i686 "$i686" "$@" &
  i686_pid=$!
fi
wait "$x64_pid"
x64_rc=$?
i686_rc=0
if [ -z "$lane32_off" ]; then
  wait "$i686_pid"
  i686_rc=$?
elif [ "$require32" = 1 ]; then
  i686_rc=1
fi
set -e

summary() { # summary NAME: the lane's counts, from ctest's own report
  local out=$logs/$1.out total failed skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$out" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$out" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$out" || true)
  echo "$1 lane: ${total:-0} tests, $(( ${total:-0} - skipped )) run, $skipped skipped, ${failed:-?} failed ($(cat "$logs/$1.seconds") s)"
  # A program whose tests could not be listed: its name and ctest's reason.
  awk -v lane="$1" '
    /Error running test executable/ { open = 1; next }
    open && /Path: / { n = split($0, words, " "); program = words[n]; gsub(/.*\/|\x27/, "", program) }
    open && /Result: / { sub(/.*Result: /, ""); reason = $0 }
    open && /Output:/ { printf "%s lane: FAILED, no test discovered from %s: its listing ended with %s (ctest output above)\n", lane, program, reason; open = 0 }
  ' "$out"
  if [ "${total:-0}" -eq 0 ]; then echo "$1 lane: FAILED, ctest ran no test (ctest output above)"; fi
}
echo "== x64 lane ($x64)"
cat "$logs/x64.out"
echo
echo "== i686 lane ($i686, 32-bit programs under the classic 32-bit Wine run by qemu-i386)"
if [ -n "$lane32_off" ]; then
  echo "NOT RUN: $lane32_off."
  echo "The 32-bit deliverables were built and checked structurally in the x64 lane only."
else
  cat "$logs/i686.out"
fi
echo
summary x64
if [ -n "$lane32_off" ]; then
  if [ "$require32" = 1 ]; then
    echo "i686 lane: FAILED, not run: $lane32_off (the 32-bit lane is required: CI=true or VELOX_REQUIRE_32BIT=1)"
  else
    echo "i686 lane: NOT RUN: $lane32_off (the suite's result is the x64 lane's; CI fails here)"
  fi
else
  summary i686
fi
[ "$x64_rc" -eq 0 ] && [ "$i686_rc" -eq 0 ]
