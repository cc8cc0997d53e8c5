#!/usr/bin/env bash
# Runs a Windows program (64-bit, or 32-bit in wine64's wow64 mode) under wine64 in its own
# prefix: wine-run.sh PREFIX PROGRAM [ARGS...]. Makes the prefix on first use
# (cmake/make-prefixes.sh), except for a test listing (--gtest_list_tests): ctest's
# discovery has a limit meant for listing, not for making a prefix on a fresh
# machine, so the suite and ctest make every prefix first and a listing without one
# fails at once, saying so.
set -u
prefix=$1
shift
# What Wine's wow64 mode cannot do yet (scripts/test.sh learns it from the probes
# of tests/tools/edit-probe and sets VELOX_SKIP_RULES for the 32-bit lane, one
# "REGEX<tab>REASON" a line): a test whose name matches ends here with exit code
# 77, which ctest reports as skipped, and says why. A run of a whole program
# (--gtest_shuffle without a filter) leaves those tests out, further down.
whole_run=0
if [ -n "${VELOX_SKIP_RULES:-}" ]; then
  for arg in "$@"; do
    case $arg in
      --gtest_filter=*)
        whole_run=0
        while IFS=$'\t' read -r pattern reason; do
          if [ -n "$pattern" ] && [[ ${arg#--gtest_filter=} =~ $pattern ]]; then
            echo "skipped: $reason"
            exit 77
          fi
        done <<<"$VELOX_SKIP_RULES"
        break ;;
      --gtest_shuffle) whole_run=1 ;;
    esac
  done
fi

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
if [ "$whole_run" -eq 1 ]; then
  # The program's tests by name (its listing: "Suite." lines, then indented names).
  left_out=()
  suite=
  while IFS= read -r line; do
    line=${line%%#*}
    line=${line%"${line##*[![:space:]]}"}
    case $line in
      "") ;;
      " "*) test_name=$suite${line##* }
        while IFS=$'\t' read -r pattern reason; do
          if [ -n "$pattern" ] && [[ $test_name =~ $pattern ]]; then
            left_out+=("$test_name")
            echo "left out: $test_name: $reason"
            break
          fi
        done <<<"$VELOX_SKIP_RULES" ;;
      *) suite=$line ;;
    esac
  done < <(wine "$1" --gtest_list_tests 2>/dev/null </dev/null)
  if [ ${#left_out[@]} -gt 0 ]; then
    filter=$(IFS=:; echo "${left_out[*]}")
    exec wine "$@" "--gtest_filter=-$filter"
  fi
fi
exec wine "$@"
