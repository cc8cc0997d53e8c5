#!/usr/bin/env bash
# fleet.sh [N] [MEDIUM]: deploys the sample medium unattended to N machines (fresh
# Wine prefixes under build/fleet, default 20), two at a time, as a deployment tool
# would: setup.exe /S /LOG=..., then the exit code, the detection rule (the
# Uninstall entry's DisplayVersion equals the script's version) and the log's last
# line; then it removes the product again as the tool's uninstall command would
# (uninstall.exe /UNINSTALL /S in the entry's InstallLocation) and checks the exit
# code and that the detection rule no longer finds it. Prints one line per machine,
# the totals and the wall time; exit code 0 when every machine installed and
# uninstalled.
# MEDIUM defaults to a medium assembled afresh from build/x64
# (scripts/assemble-medium.sh), with the test jvm.dll (tests/tools/testjvm) in the
# Java runtime's place, so that it carries every file its script lists: the
# fleet stays 64-bit, under the system's wine64 natively; the 32-bit setup.exe
# runs through its dialog on the road (scripts/run.sh) and in the i686 test lane,
# under the 32-bit Wine, whose qemu would make twenty machines slow. VELOX_FLEET_PARALLEL sets how many run at once.
# Exit codes are read whole by a Windows program (e2e-driver time-process, through
# GetExitCodeProcess): Wine hands a Linux parent only their low 8 bits (1603 as 67).
# A machine that fails is reported and the fleet goes on.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-20}
medium=${2:-}
parallel=${VELOX_FLEET_PARALLEL:-2}
fleet=$root/build/fleet
x64=$root/build/x64
uninstall='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\KVQ on the Web BRISK'

driver=$x64/tests/tools/e2e-driver/e2e-driver.exe
testjvm=$x64/tests/tools/testjvm/testjvm.dll
for f in "$driver" "$testjvm"; do
  [ -f "$f" ] || { echo "missing $f: build the x64 tree first (cmake --preset x64 && cmake --build --preset x64)"; exit 1; }
done
mkdir -p "$fleet"
if [ -z "$medium" ]; then
  medium=$fleet/medium
  # Made again every time: a medium kept from an earlier build would deploy that build's setup.exe.
  "$root/scripts/assemble-medium.sh" "$x64" "$medium" "$testjvm" >"$fleet-assemble.log" 2>&1 ||
    { echo "cannot assemble the medium: see $fleet-assemble.log"; exit 1; }
fi
medium=$(cd "$medium" && pwd)
version=$(tr -d '\r' <"$medium/setup.inf" | sed -n 's/^version=//p' | head -1)

# entry_value PREFIX NAME: a string value of the product's Uninstall entry, empty
# when the entry or the value is missing.
entry_value() {
  WINEPREFIX=$1 WINEDEBUG=-all HOME=$1-home wine reg query "$uninstall" /v "$2" 2>/dev/null </dev/null |
    tr -d '\r' | awk -v name="$2" '$1 == name { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print; exit }'
}

# run_whole PREFIX PROGRAM ARGS...: runs a Windows program in the machine and prints
# its whole exit code, "none" when it could not be read.
run_whole() {
  local prefix=$1
  shift
  local said
  said=$("$root/cmake/wine-run.sh" "$prefix" "$driver" time-process "$@" 2>/dev/null </dev/null | tr -d '\r')
  local code
  code=$(printf '%s\n' "$said" | sed -n 's/^process-ms [0-9.]* exit \([0-9]*\)$/\1/p' | tail -1)
  echo "${code:-none}"
}

# deploy NUMBER: one machine, start to check; prints its line, returns 0 when good.
deploy() {
  local number=$1
  local machine=$fleet/machine-$number
  local prefix=$machine/wineprefix
  rm -rf "$machine"
  mkdir -p "$machine"
  local start=$SECONDS
  # The medium lies on a share the machine reads (drive Z: is the Linux root).
  local setup
  setup="Z:$(printf '%s' "$medium/setup.exe" | tr '/' '\\')"
  local code="" detected="" last="" location="" removed="" after=""
  code=$(run_whole "$prefix" "$setup" /S '/LOG=C:\velox-install.log')
  detected=$(entry_value "$prefix" DisplayVersion)
  last=$(tr -d '\r' <"$prefix/drive_c/velox-install.log" 2>/dev/null | tail -1 | cut -c10-)
  # The uninstall, from where the entry says the product lies.
  location=$(entry_value "$prefix" InstallLocation)
  if [ -n "$location" ]; then
    removed=$(run_whole "$prefix" "${location%\\}\\uninstall.exe" /UNINSTALL /S '/LOG=C:\velox-uninstall.log')
  fi
  after=$(entry_value "$prefix" DisplayVersion)
  local verdict=ok
  [ "$code" = 0 ] || verdict=FAILED
  [ "$detected" = "$version" ] || verdict=FAILED
  [ "$last" = "Exit code 0: installed completely" ] || verdict=FAILED
  [ "$removed" = 0 ] && [ -z "$after" ] || verdict=FAILED
  # An uninstall that needed no restart must not leave one pending either.
  local pending
  pending=$(WINEPREFIX=$prefix WINEDEBUG=-all HOME=$prefix-home wine reg query \
    'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null </dev/null |
    tr -d '\r' | grep -c PendingFileRenameOperations)
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ "$removed" != 0 ] || [ "$pending" = 0 ] || verdict=FAILED
  printf 'machine %2d: %-6s exit %-4s detected %-8s uninstall %s,%-9s%s %3ds  log: %s\n' "$number" "$verdict" \
    "$code" "${detected:-none}" "${removed:-none}" "$([ -z "$after" ] && echo undetected || echo "detected")" \
    "$([ "$pending" = 0 ] || echo ", restart pending")" $((SECONDS - start)) "${last:-(no log)}"
  [ "$verdict" = ok ]
}

started=$SECONDS
good=0
bad=0
running=()
results=$fleet/results
rm -rf "$results"
mkdir -p "$results"
for number in $(seq 1 "$count"); do
  (deploy "$number" >"$results/$number.txt"; echo $? >"$results/$number.rc"; cat "$results/$number.txt") &
  running+=($!)
  if [ "${#running[@]}" -ge "$parallel" ]; then
    wait "${running[0]}"
    running=("${running[@]:1}")
  fi
done
wait
for number in $(seq 1 "$count"); do
  if [ "$(cat "$results/$number.rc" 2>/dev/null)" = 0 ]; then good=$((good + 1)); else bad=$((bad + 1)); fi
done
echo "fleet: $count machines, $good installed, detected and uninstalled, $bad failed, wall time $((SECONDS - started)) s"
[ "$bad" = 0 ]
