#!/usr/bin/env bash
# make-prefixes.sh PREFIX...: makes each Wine prefix named that is not made yet, one
# at a time, with a line as each starts and ends; exit code 1 when one could not be
# made. A made prefix has a .ready file and costs nothing here.
#
# On a fresh machine the first Wine processes build font and prefix caches and can
# take minutes on two cores, much more while a second prefix is being made: hence
# one at a time, machine-wide (both test lanes, other build trees), and a limit per
# prefix of its own (VELOX_PREFIX_TIMEOUT, seconds) instead of the limit of whatever
# wanted the prefix. Test discovery never makes a prefix (cmake/wine-run.sh): the
# suite and ctest call this first.
#
# make-prefixes.sh --one PREFIX makes one prefix without a line (cmake/wine-run.sh).
set -u
limit=${VELOX_PREFIX_TIMEOUT:-1200}

make_one() { # make_one PREFIX, under the machine-wide lock
  local prefix=$1
  export WINEPREFIX=$prefix WINEDEBUG=-all
  # No Mono or Gecko install prompts: nothing here needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The prefix links the user's special folders into HOME; keep them beside it.
  export HOME=${prefix}-home
  mkdir -p "$HOME" "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/.ready" ] && exit 0
    (
      flock 8
      [ -f "$prefix/.ready" ] && exit 0
      timeout "$limit" wineboot -i >"${prefix}-boot.log" 2>&1 </dev/null 8>&- 9>&-
      rc=$?
      # The server ends by itself once the prefix is made; after a timeout it is ended here.
      if [ "$rc" -ne 0 ]; then
        wineserver -k >/dev/null 2>&1 8>&- 9>&-
        exit "$rc"
      fi
      timeout "$limit" wineserver -w 8>&- 9>&- || exit $?
      # Drive R: is a scratch folder of the tests, so that they can run programs
      # from the root of a drive.
      mkdir -p "${prefix}-drive-r"
      ln -sfn "${prefix}-drive-r" "$prefix/dosdevices/r:"
      touch "$prefix/.ready"
    ) 8>"${TMPDIR:-/tmp}/velox-wineprefix-make.lock"
  ) 9>"${prefix}.lock"
}

if [ "${1:-}" = --one ]; then
  make_one "$2"
  exit
fi

todo=()
for prefix in "$@"; do
  [ -f "$prefix/.ready" ] || todo+=("$prefix")
done
count=${#todo[@]}
[ "$count" -eq 0 ] && exit 0
n=0
for prefix in "${todo[@]}"; do
  n=$((n + 1))
  echo "Wine prefix $n of $count: making $prefix (limit $limit s)"
  start=$SECONDS
  make_one "$prefix"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    reason="exit code $rc"
    [ "$rc" -eq 124 ] && reason="not made within $limit s (VELOX_PREFIX_TIMEOUT)"
    echo "Wine prefix $n of $count: FAILED, $prefix: $reason; wineboot's output: ${prefix}-boot.log"
    exit 1
  fi
  echo "Wine prefix $n of $count: made in $((SECONDS - start)) s"
done
