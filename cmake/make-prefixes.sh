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
# A build tree whose prefix list names a wineprefix-base makes that one with wineboot
# and every other prefix of the tree as a copy of it (a few seconds instead of a
# wineboot each): Wine's own DLLs and programs (windows/system32, syswow64, about
# 1.1 GB in a prefix of the 32-bit Wine) are hard links to the base's, which no test
# writes; everything else is copied. The prefixes of the 32-bit test tree are made
# with the 32-bit Wine (cmake/wine-select.sh).
#
# make-prefixes.sh --one PREFIX makes one prefix without a line (cmake/wine-run.sh).
# make-prefixes.sh --copy FROM TO makes TO a copy of the made prefix FROM.
set -u
limit=${VELOX_PREFIX_TIMEOUT:-1200}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cmake/wine-select.sh
source "$here/wine-select.sh"

copy_prefix() { # copy_prefix FROM TO: TO (not there yet) a copy of the made prefix FROM
  local from=$1 to=$2 shared link target
  rm -rf "$to.copy"
  mkdir -p "$to.copy"
  shared=(./drive_c/windows/system32 ./drive_c/windows/syswow64)
  tar -C "$from" --exclude="${shared[0]}" --exclude="${shared[1]}" -cf - . | tar -C "$to.copy" -xf - || return 1
  for link in "${shared[@]}"; do
    [ -d "$from/$link" ] && { cp -al "$from/$link" "$to.copy/$link" || return 1; }
  done
  # The user folders and drive R: point into the base's folders: re-point them.
  mkdir -p "$to-home" "$to-drive-r"
  find "$to.copy/drive_c/users" "$to.copy/dosdevices" -type l -lname "$from-*" -print0 |
    while IFS= read -r -d '' link; do
      target=$(readlink "$link")
      ln -sfn "$to${target#"$from"}" "$link"
    done
  mv -T "$to.copy" "$to"
}

make_one() { # make_one PREFIX, under the machine-wide lock
  local prefix=$1 tree base
  tree=$(dirname "$prefix")
  base=$tree/wineprefix-base
  if [ "$prefix" != "$base" ] && grep -qxF -- "$base" "$tree/wine-prefixes.txt" 2>/dev/null; then
    make_one "$base" || return
    (
      flock 9
      [ -f "$prefix/.ready" ] && exit 0
      rm -rf "$prefix"
      copy_prefix "$base" "$prefix"
    ) 9>"${prefix}.lock"
    return
  fi
  # In a subshell: the Wine chosen for this prefix stays with it.
  (
    wine_select "$prefix" || exit 1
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
  )
}

if [ "${1:-}" = --copy ]; then
  copy_prefix "$2" "$3"
  exit
fi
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
