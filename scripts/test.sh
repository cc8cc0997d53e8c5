#!/usr/bin/env bash
# The whole test suite: builds the three trees, then runs two lanes side by side,
# each under Xvfb with ctest -j2 (VELOX_JOBS):
#   x64  - every test of the 64-bit build under wine64, and the structural checks
#          of the shipped 32-bit deliverables;
#   i686 - every test of the 32-bit build under wine64's wow64 mode, except the
#          tests that show the installer's main dialog while the edit probe fails;
#          not run, and said so, on a machine whose kernel starts no 32-bit program
#          (VELOX_REQUIRE_32BIT=1 makes that a failure).
# Before any test is listed or run, every Wine prefix both lanes need is made, one
# at a time, with a line each (cmake/make-prefixes.sh; a fresh machine takes minutes).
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

# Every Wine prefix the lanes need, made before any test is listed or run (the
# 32-bit tree's once the first probe says its lane runs).
prefixes() { # prefixes BUILD: the Wine prefixes the build's tests need
  cat "$1/wine-prefixes.txt"
}
echo "== Wine prefixes (made once per build tree, one at a time; VELOX_PREFIX_TIMEOUT s each)"
prefix_start=$SECONDS
mapfile -t needed < <(prefixes "$x64")
case $i686 in
  /*) needed+=("$i686/wineprefix-probe") ;;
  *) needed+=("$PWD/$i686/wineprefix-probe") ;;
esac
bash cmake/make-prefixes.sh "${needed[@]}"

# Wine's wow64 mode cannot yet do two things the installer's dialog needs: an EDIT
# control crashes when it first paints, and LoadIconA fails for every module. The
# probes (tests/tools/edit-probe, 32-bit) tell whether that is still so; while one
# fails, the tests that need it skip in the 32-bit lane with the probe's result
# (cmake/wine-run.sh, tests/e2e/check-road.sh) and run in the 64-bit lane.
edit_tests='^(SetupProgramTest\.ASecondStartBringsTheFirstInstallersDialogToTheFront|DialogTest\.(OpensWith|AFolderWithFiles|AnEmptyFolder|FoldersThatCannot|SkipFileBefore|TheBrowseButton)|InProcessDialogTest\.TheFontHook|BusyDialogTest\.|CopyPhaseTest\.|FolderRemovalRunTest\.|PluginInstallTest\.|EndToEnd\.Road$)'
icon_tests='^CopyEngineTest\.FileTypeIcons$'
# Before anything else: can a 32-bit program start here at all? wine64's wow64 mode
# needs the kernel's 32-bit support (IA32 emulation); a kernel without it refuses
# the 32-bit system call wine makes for every 32-bit thread, so no 32-bit program
# starts. Then the 32-bit lane cannot run on this machine: it is reported as not
# run, with the reason, and fails the suite only with VELOX_REQUIRE_32BIT=1. A probe
# that timed out says nothing about the kernel, so the lane runs then.
start_rc=$(bash scripts/probe32.sh "$i686" start)
lane32_off=
if [ "$start_rc" -ne 0 ] && [ "$start_rc" -ne 124 ]; then
  lane32_off="a 32-bit program did not start under wine64 on this machine (probe exit code $start_rc): wine64's wow64 mode needs the kernel's 32-bit support (IA32 emulation), which this machine's kernel does not give"
fi
edit_rc=0 icon_rc=0
if [ -z "$lane32_off" ]; then
  mapfile -t needed < <(prefixes "$i686")
  bash cmake/make-prefixes.sh "${needed[@]}"
  edit_rc=$(bash scripts/probe32.sh "$i686")
  icon_rc=$(bash scripts/probe32.sh "$i686" icon)
fi
echo "every prefix the tests need is made ($((SECONDS - prefix_start)) s with the probes)"
echo
skip_rules=
probe_notes=()
if [ "$edit_rc" -ne 0 ]; then
  skip_rules+="$edit_tests"$'\t'"the test shows the installer's main dialog, and the 32-bit edit probe failed here (exit code $edit_rc: an EDIT control cannot paint in wine64's wow64 mode)"$'\n'
  probe_notes+=("edit probe failed (exit code $edit_rc): tests that show the installer's main dialog skip")
else
  probe_notes+=("edit probe passed: tests that show the installer's main dialog run")
fi
if [ "$icon_rc" -ne 0 ]; then
  skip_rules+="$icon_tests"$'\t'"the test loads the installer's icons, and the 32-bit icon probe failed here (exit code $icon_rc: LoadIconA fails in wine64's wow64 mode)"$'\n'
  probe_notes+=("icon probe failed (exit code $icon_rc): tests that load the installer's icons skip")
else
  probe_notes+=("icon probe passed: tests that load the installer's icons run")
fi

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
  (
    export VELOX_SKIP_RULES=$skip_rules
    lane i686 "$i686" "$@"
  ) &
  i686_pid=$!
fi
wait "$x64_pid"
x64_rc=$?
i686_rc=0
if [ -z "$lane32_off" ]; then
  wait "$i686_pid"
  i686_rc=$?
elif [ "${VELOX_REQUIRE_32BIT:-}" = 1 ]; then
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
echo "== i686 lane ($i686, 32-bit programs in wine64's wow64 mode)"
if [ -n "$lane32_off" ]; then
  echo "NOT RUN: $lane32_off."
  echo "The 32-bit deliverables were built and checked structurally in the x64 lane; their"
  echo "tests run on a machine whose kernel runs 32-bit code."
else
  printf '%s\n' "${probe_notes[@]}"
  cat "$logs/i686.out"
fi
echo
summary x64
if [ -n "$lane32_off" ]; then
  echo "i686 lane: NOT RUN, this machine cannot start 32-bit programs$([ "${VELOX_REQUIRE_32BIT:-}" = 1 ] && echo ', and VELOX_REQUIRE_32BIT=1 makes that a failure')"
else
  summary i686
fi
[ "$x64_rc" -eq 0 ] && [ "$i686_rc" -eq 0 ]
