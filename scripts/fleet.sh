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
#
# fleet.sh waves [N]: the fleet over time, in four waves over the same N machines
# (default 20), with media 1.0.0 and 1.1.0 made from the sample medium with only
# its version changed: install 1.0.0; upgrade to 1.1.0, where machine 1's install
# cannot complete (a folder stands where client.jar must go: 1603 and still
# 1.0.0 by the detection rule, then 1.1.0 at its second try once the folder is
# gone) and machine 2 has lnvelox.exe held open (3010 and 1.1.0, the replacement
# pending until its restart, which wineboot -r then plays); a downgrade attempt
# with 1.0.0 (1638, the record unchanged, still 1.1.0); the uninstall (exit 0,
# nothing detected, the install folder gone, no restart pending).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=deploy
if [ "${1:-}" = waves ]; then
  mode=waves
  shift
fi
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
session_manager='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'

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
  said=$("$root/cmake/wine-run.sh" "$prefix" "$driver" time-process "$@" 2>&1 </dev/null | tr -d '\r')
  # What the driver and Wine said, for a code that could not be read.
  printf '%s\n%s\n' "time-process $*" "$said" >>"$prefix/../driver.log"
  local code
  code=$(printf '%s\n' "$said" | sed -n 's/^process-ms [0-9.]* exit \([0-9]*\)$/\1/p' | tail -1)
  echo "${code:-none}"
}

# pending_renames PREFIX: what the machine's restart will rename or delete, as reg
# query shows it; nothing when none is pending.
pending_renames() {
  WINEPREFIX=$1 WINEDEBUG=-all HOME=$1-home wine reg query "$session_manager" /v PendingFileRenameOperations \
    2>/dev/null </dev/null | tr -d '\r'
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
  pending=$(pending_renames "$prefix" | grep -c PendingFileRenameOperations)
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ "$removed" != 0 ] || [ "$pending" = 0 ] || verdict=FAILED
  printf 'machine %2d: %-6s exit %-4s detected %-8s uninstall %s,%-9s%s %3ds  log: %s\n' "$number" "$verdict" \
    "$code" "${detected:-none}" "${removed:-none}" "$([ -z "$after" ] && echo undetected || echo "detected")" \
    "$([ "$pending" = 0 ] || echo ", restart pending")" $((SECONDS - start)) "${last:-(no log)}"
  [ "$verdict" = ok ]
}

# run_fleet STEP: runs STEP NUMBER for every machine, PARALLEL at once, prints each
# machine's line as it ends; sets good and bad.
run_fleet() {
  local step=$1
  local running=()
  local results=$fleet/results-$step
  rm -rf "$results"
  mkdir -p "$results"
  for number in $(seq 1 "$count"); do
    ("$step" "$number" >"$results/$number.txt"; echo $? >"$results/$number.rc"; cat "$results/$number.txt") &
    running+=($!)
    if [ "${#running[@]}" -ge "$parallel" ]; then
      wait "${running[0]}"
      running=("${running[@]:1}")
    fi
  done
  wait
  good=0
  bad=0
  for number in $(seq 1 "$count"); do
    if [ "$(cat "$results/$number.rc" 2>/dev/null)" = 0 ]; then good=$((good + 1)); else bad=$((bad + 1)); fi
  done
}

# The waves. Machine 1's upgrade cannot complete at first, machine 2's finds
# lnvelox.exe held open (from 2 machines on).
old_version=1.0.0
new_version=1.1.0
blocked=1
held=2

# medium_of VERSION: the sample medium with only its version changed.
medium_of() {
  local made=$fleet/medium-$1
  rm -rf "$made"
  cp -r "$medium" "$made"
  sed -i "s/^version=.*\r\?$/version=$1\r/" "$made/setup.inf"
  echo "$made"
}

windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# unix_folder PREFIX WINDOWS-FOLDER: the folder on C: as the Linux side sees it.
unix_folder() {
  local rest=${2#[Cc]:\\}
  printf '%s/drive_c/%s' "$1" "$(printf '%s' "${rest%\\}" | tr '\\' '/')"
}

# setup_run PREFIX VERSION LOG: an unattended install of VERSION; prints the whole exit code.
setup_run() {
  run_whole "$1" "$(windows_path "$fleet/medium-$2/setup.exe")" /S "/LOG=C:\\$3"
}

last_line() { tr -d '\r' <"$1/drive_c/$2" 2>/dev/null | tail -1 | cut -c10-; }

wave_install() {
  local number=$1
  local machine=$fleet/machine-$number
  local prefix=$machine/wineprefix
  rm -rf "$machine"
  mkdir -p "$machine"
  local code detected verdict=ok
  code=$(setup_run "$prefix" "$old_version" velox-install-1.log)
  detected=$(entry_value "$prefix" DisplayVersion)
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ "$code" = 0 ] && [ "$detected" = "$old_version" ] || verdict=FAILED
  printf 'machine %2d: %-6s exit %-4s detected %s  log: %s\n' "$number" "$verdict" "$code" "${detected:-none}" \
    "$(last_line "$prefix" velox-install-1.log)"
  [ "$verdict" = ok ]
}

wave_upgrade() {
  local number=$1
  local prefix=$fleet/machine-$number/wineprefix
  local location folder code detected verdict=ok said=""
  location=$(entry_value "$prefix" InstallLocation)
  folder=$(unix_folder "$prefix" "$location")
  if [ "$number" = "$blocked" ]; then
    # A folder where a file must go: the run cannot complete and must say so.
    rm -f "$folder/client.jar"
    mkdir -p "$folder/client.jar"
    code=$(setup_run "$prefix" "$new_version" velox-upgrade-blocked.log)
    detected=$(entry_value "$prefix" DisplayVersion)
    [ "$code" = 1603 ] && [ "$detected" = "$old_version" ] || verdict=FAILED
    said="blocked: exit $code detected ${detected:-none}; again: "
    rmdir "$folder/client.jar"
  elif [ "$number" = "$held" ]; then
    # The launcher held open as a running program holds it, until the run has ended.
    local release=$prefix/drive_c/velox-release
    rm -f "$release"
    "$root/cmake/wine-run.sh" "$prefix" "$driver" hold-file "${location}lnvelox.exe" 'C:\velox-release' \
      >"$prefix/../hold.txt" 2>/dev/null </dev/null &
    local holder=$!
    for _ in $(seq 1 600); do
      grep -q '^held' "$prefix/../hold.txt" 2>/dev/null && break
      sleep 0.1
    done
    code=$(setup_run "$prefix" "$new_version" velox-upgrade.log)
    detected=$(entry_value "$prefix" DisplayVersion)
    local named
    named=$(pending_renames "$prefix" | grep -ci 'lnvelox\.exe')
    touch "$release"
    wait "$holder"
    [ "$code" = 3010 ] && [ "$detected" = "$new_version" ] && [ "$named" != 0 ] || verdict=FAILED
    # The restart that finishes the install: Wine renames what is pending as it boots.
    WINEPREFIX=$prefix WINEDEBUG=-all HOME=$prefix-home wine wineboot -r >/dev/null 2>&1 </dev/null
    local left
    left=$(pending_renames "$prefix" | grep -c PendingFileRenameOperations)
    local waiting
    waiting=$(find "$folder" -maxdepth 1 -iname 'vlx*.tmp' | wc -l)
    [ "$left" = 0 ] && [ "$waiting" = 0 ] || verdict=FAILED
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    printf 'machine %2d: %-6s exit %-4s detected %s, lnvelox.exe pending: %s; after the restart pending %s, waiting files %s  log: %s\n' \
      "$number" "$verdict" "$code" "${detected:-none}" "$([ "$named" != 0 ] && echo yes || echo no)" \
      "$([ "$left" = 0 ] && echo none || echo some)" "$waiting" "$(last_line "$prefix" velox-upgrade.log)"
    [ "$verdict" = ok ]
    return
  fi
  code=$(setup_run "$prefix" "$new_version" velox-upgrade.log)
  detected=$(entry_value "$prefix" DisplayVersion)
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ "$code" = 0 ] && [ "$detected" = "$new_version" ] || verdict=FAILED
  printf 'machine %2d: %-6s %sexit %-4s detected %s  log: %s\n' "$number" "$verdict" "$said" "$code" \
    "${detected:-none}" "$(last_line "$prefix" velox-upgrade.log)"
  [ "$verdict" = ok ]
}

wave_downgrade() {
  local number=$1
  local prefix=$fleet/machine-$number/wineprefix
  local folder record_before record_after code detected verdict=ok
  folder=$(unix_folder "$prefix" "$(entry_value "$prefix" InstallLocation)")
  record_before=$(md5sum <"$folder/desetup.inf" 2>/dev/null)
  code=$(setup_run "$prefix" "$old_version" velox-downgrade.log)
  detected=$(entry_value "$prefix" DisplayVersion)
  record_after=$(md5sum <"$folder/desetup.inf" 2>/dev/null)
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ "$code" = 1638 ] && [ "$detected" = "$new_version" ] && [ "$record_before" = "$record_after" ] || verdict=FAILED
  printf 'machine %2d: %-6s exit %-4s detected %s, record %s  log: %s\n' "$number" "$verdict" "$code" \
    "${detected:-none}" "$([ "$record_before" = "$record_after" ] && echo unchanged || echo CHANGED)" \
    "$(last_line "$prefix" velox-downgrade.log)"
  [ "$verdict" = ok ]
}

wave_uninstall() {
  local number=$1
  local prefix=$fleet/machine-$number/wineprefix
  local location folder removed="" after pending verdict=ok
  location=$(entry_value "$prefix" InstallLocation)
  folder=$(unix_folder "$prefix" "$location")
  if [ -n "$location" ]; then
    removed=$(run_whole "$prefix" "${location%\\}\\uninstall.exe" /UNINSTALL /S '/LOG=C:\velox-uninstall.log')
  fi
  after=$(entry_value "$prefix" DisplayVersion)
  pending=$(pending_renames "$prefix" | grep -c PendingFileRenameOperations)
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  [ "$removed" = 0 ] && [ -z "$after" ] && [ -n "$location" ] && [ ! -e "$folder" ] && [ "$pending" = 0 ] ||
    verdict=FAILED
  printf 'machine %2d: %-6s exit %-4s %s, install folder %s%s  log: %s\n' "$number" "$verdict" "${removed:-none}" \
    "$([ -z "$after" ] && echo undetected || echo detected)" "$([ -e "$folder" ] && echo LEFT || echo gone)" \
    "$([ "$pending" = 0 ] || echo ", restart pending")" "$(last_line "$prefix" velox-uninstall.log)"
  [ "$verdict" = ok ]
}

if [ "$mode" = waves ]; then
  medium_of "$old_version" >/dev/null
  medium_of "$new_version" >/dev/null
  started=$SECONDS
  failed_waves=0
  for wave in install upgrade downgrade uninstall; do
    echo "wave $wave:"
    run_fleet "wave_$wave"
    echo "wave $wave: $count machines, $good as expected, $bad failed"
    [ "$bad" = 0 ] || failed_waves=$((failed_waves + 1))
  done
  echo "fleet waves: $count machines, $failed_waves of 4 waves with failures, wall time $((SECONDS - started)) s"
  [ "$failed_waves" = 0 ]
  exit $?
fi

started=$SECONDS
run_fleet deploy
echo "fleet: $count machines, $good installed, detected and uninstalled, $bad failed, wall time $((SECONDS - started)) s"
[ "$bad" = 0 ]
