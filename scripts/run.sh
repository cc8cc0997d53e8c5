#!/usr/bin/env bash
# The main job: installs what is needed, builds both targets and shows the
# installer at work under Wine on a small sample medium, with its install log.
# The 32-bit deliverables are the product; this machine cannot execute 32-bit
# code, so the walk-through runs the 64-bit build of the same sources under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
x64=${VELOX_BUILD:-build/x64}
prefix=$PWD/$x64/wineprefix
wine_run() { "$PWD/cmake/wine-run.sh" "$prefix" "$@"; }
stop_wine() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
stop_wine
trap stop_wine EXIT

echo "== Deliverables (32-bit, build/i686)"
for f in build/i686/installer/setup.exe build/i686/plugin/npvelox.dll build/i686/launcher/lnvelox.exe; do
  [ -f "$f" ] && printf '  %-40s %s\n' "$f" "$(file -b "$f" | cut -c1-60)"
done

medium=$PWD/$x64/sample-medium
rm -rf "$medium"
mkdir -p "$medium"
cp "$x64/installer/setup.exe" "$medium/"
cp samples/setup.inf "$medium/setup.inf"

echo "== Running setup.exe on samples/setup.inf under Wine"
bash scripts/with-display.sh bash -c "
  '$PWD/cmake/wine-run.sh' '$prefix' '$medium/setup.exe' >'$medium/run.out' 2>&1 &
  pid=\$!
  for _ in \$(seq 1 100); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
  kill \$pid 2>/dev/null || true
"
log=$prefix/drive_c/windows/velox-sample.log
echo "== Install log ($log)"
if [ -f "$log" ]; then tr -d '\r' <"$log"; else echo "(no lines logged yet)"; fi
