#!/usr/bin/env bash
# walk-road.sh TEST_BUILD WORKDIR: walks the whole road of the product under Wine
# with a test build (64-bit or 32-bit), in a fresh Wine prefix of its own
# (WORKDIR/wineprefix):
#   1. setup.exe installs a sample medium, driven through its dialog by e2e-driver
#      (OK, Yes to the question about the notes, Finish), with screenshots;
#   2. a page is simulated: the browser stand-in installed as Firefox loads
#      npvelox.dll from its plug-in folder and makes one instance;
#   3. the plug-in starts the installed lnvelox.exe, which finds client.jar and
#      jvm.dll through npvelox.ini and creates the client object (the test jvm.dll
#      records what the client received);
#   4. the same page as a velox: link, as browsers without plug-ins have it: the
#      shell (ShellExecuteA, as a browser calls it) starts the installed launcher
#      registered for the scheme, and the client receives the same words;
#   5. the same client invocation natively against this machine's OpenJDK;
#   6. the uninstall (uninstall.exe /UNINSTALL /S), a restart (wineboot -r) for what
#      Windows was asked to remove then, and the prefix compared with its state
#      before the install: its files (drive_c) and its registry (the HKLM and HKCU
#      hives, without the keys Wine rewrites at every start); only logs may differ.
# Prints every step and a summary; WORKDIR/road.env holds the facts the
# end-to-end test checks, and WORKDIR/installed-drive_c what the install had put
# on drive C (the installed folder, npvelox.ini, the plug-in folders, the log), as
# it was before the uninstall. --windows-only leaves out step 5. Exit code 0 when
# every step ran.
# VELOX_ROAD32=SHIPPED_I686_BUILD:I686_TESTS_BUILD walks the road with the real
# 32-bit medium: setup.exe, lnvelox.exe and npvelox.dll of the shipped 32-bit build,
# the 32-bit browser stand-in and the 32-bit test jvm.dll; the driver and the link
# opener stay TEST_BUILD's.
# VELOX_ROAD64=SHIPPED_I686_BUILD:X64_RELEASE_BUILD walks the road of the 64-bit
# medium: the shipped 32-bit setup.exe (it runs on both machines), the 64-bit
# release's lnvelox.exe and npvelox.dll, the 64-bit browser stand-in and the 64-bit
# test jvm.dll of the 64-bit TEST_BUILD.
# A road with 32-bit programs (VELOX_ROAD32, VELOX_ROAD64, or a 32-bit TEST_BUILD) runs under the
# classic 32-bit Wine under qemu-i386 (cmake/wine-select.sh), which runs the 64-bit
# helpers natively in the same prefix.
# VELOX_ROAD_PREFIX_FROM=PREFIX: the road's prefix is a copy of that clean, made
# prefix (ctest makes it before any test: no test makes a prefix); otherwise the
# road makes its own.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
x64=$(cd "${1:?usage: walk-road.sh TEST_BUILD WORKDIR}" && pwd)
work=${2:?usage: walk-road.sh TEST_BUILD WORKDIR}
jdk=${VELOX_JDK_DIR:-/usr/lib/jvm/java-17-openjdk-amd64}
native_step=yes
[ "${3:-}" = --windows-only ] && native_step=no

# The page's embed element.
classpath="client.jar velox/sample/Client"
channel=velox-demo
lid=alice
pswd=s3cret
extra_name=lang
extra_value=en-GB
title="Velox Client Setup"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/wineprefix
drive_c=$prefix/drive_c
shots=$work/screenshots
mkdir -p "$shots"
problems=()
# The Wine of the road: the 32-bit one when it runs 32-bit programs.
road_bits=$(cat "$x64/wine-bits.txt" 2>/dev/null || echo 64)
[ -n "${VELOX_ROAD32:-}${VELOX_ROAD64:-}" ] && road_bits=32

if [ -n "${VELOX_ROAD_PREFIX_FROM:-}" ]; then
  from=$VELOX_ROAD_PREFIX_FROM
  [ -f "$from/.ready" ] || { echo "walk-road.sh: the clean prefix $from is not made (cmake/make-prefixes.sh)"; exit 1; }
  bash "$root/cmake/make-prefixes.sh" --copy "$from" "$prefix" || { echo "walk-road.sh: could not copy $from"; exit 1; }
else
  VELOX_WINE_BITS=$road_bits bash "$root/cmake/make-prefixes.sh" "$prefix" || exit 1
fi
wine_run() { VELOX_WINE_BITS=$road_bits "$root/cmake/wine-run.sh" "$prefix" "$@"; }
stop_wine() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# Linux path -> the same file seen from Wine (drive Z: is the Linux root).
win_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
# C:\... -> the file in the prefix.
unix_path() { local p=${1#[Cc]:\\}; printf '%s/%s' "$drive_c" "$(printf '%s' "$p" | tr '\\' '/')"; }
section() { echo; echo "== $*"; }
problem() { echo "NOT DONE: $*"; problems+=("$*"); }
ini_value() { # ini_value FILE SECTION KEY
  tr -d '\r' 2>/dev/null <"$1" | awk -v s="[$2]" -v k="$3" '
    tolower($0) == tolower(s) { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && tolower(substr($0, 1, length(k) + 1)) == tolower(k "=") { print substr($0, length(k) + 2); exit }'
}
show_file() { tr -d '\r' <"$1" | sed 's/^/    /'; }

driver=$x64/tests/tools/e2e-driver/e2e-driver.exe
host=$x64/tests/tools/e2e-driver/browser-page.exe
testjvm=$x64/tests/tools/testjvm/testjvm.dll
opener=$x64/tests/tools/open-link/open-link.exe
medium_build=$x64
setup_build=$x64
if [ -n "${VELOX_ROAD32:-}" ]; then
  medium_build=$(cd "${VELOX_ROAD32%%:*}" && pwd)
  tests32=$(cd "${VELOX_ROAD32#*:}" && pwd)
  host=$tests32/tests/tools/e2e-driver/browser-page.exe
  testjvm=$tests32/tests/tools/testjvm/testjvm.dll
  setup_build=$medium_build
elif [ -n "${VELOX_ROAD64:-}" ]; then
  setup_build=$(cd "${VELOX_ROAD64%%:*}" && pwd)
  medium_build=$(cd "${VELOX_ROAD64#*:}" && pwd)
fi
for f in "$setup_build/installer/setup.exe" "$medium_build/launcher/lnvelox.exe" "$medium_build/plugin/npvelox.dll" \
  "$driver" "$host" "$testjvm" "$opener"; do
  [ -f "$f" ] || { echo "missing from the build: $f"; exit 1; }
done
# What Wine changes by itself, install or not: the keys it rewrites whenever a
# prefix starts (network cards, device classes and drivers), and the system
# folders' paths (Program Files, Common Files, Users, ...), which its shell writes
# under CurrentVersion and Shell Folders (in the 32-bit view, Wow6432Node, too)
# the first time a program asks for one.
volatile_keys='^(system|user) \[(Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards|System\\\\CurrentControlSet\\\\Control\\\\Class|System\\\\CurrentControlSet\\\\Enum|System\\\\CurrentControlSet\\\\Control\\\\DeviceClasses)(\\\\|\])'
volatile_keys+='|^(system|user) \[Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion(\\\\Explorer\\\\(User )?Shell Folders)?\] .'
# prefix_state FILE: the prefix as one sorted list, Wine stopped so that the hives
# on disk are whole: every folder, link and file of drive_c (files with their MD5)
# and every key and value of the HKLM and HKCU hives, each value with its key.
prefix_state() {
  stop_wine
  WINEPREFIX="$prefix" wineserver -w 2>/dev/null
  {
    (cd "$drive_c" && find . -xdev -mindepth 1 \( -type d -printf 'folder C:/%P\n' \) -o \( -type l -printf 'link   C:/%P -> %l\n' \))
    (cd "$drive_c" && find . -xdev -type f -print0 | xargs -0 -r md5sum |
      awk '{ sum = $1; $1 = ""; sub(/^ \.\//, ""); print "file   C:/" $0 "  md5 " sum }')
    for hive in system user; do
      tr -d '\r' <"$prefix/$hive.reg" | awk -v hive="$hive" '
        /^WINE REGISTRY/ || /^;;/ || /^#/ || /^$/ { next }
        /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print hive " " key; next }
        { line = $0
          while (line ~ /\\$/ && (getline more) > 0) { sub(/\\$/, "", line); sub(/^ +/, "", more); line = line more }
          print hive " " key " " line }'
    done
  } | grep -Ev "$volatile_keys" | LC_ALL=C sort >"$1"
}
bits() { x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format pei-i386.*/32-bit/p; s/.*file format pei-x86-64.*/64-bit/p'; }

section "A fresh Wine prefix: $prefix"
wine_run cmd /c ver >"$work/boot.out" 2>&1
# A browser installation: the browser stand-in, installed where Firefox lives,
# with the plug-in folder Firefox has.
# A 32-bit browser lives where 64-bit Windows puts 32-bit programs, and only a
# 32-bit browser loads the 32-bit plug-in: the stand-in goes to the program files
# folder of its own bitness.
firefox_win='C:\Program Files\Mozilla Firefox'
[ "$(bits "$host")" = 32-bit ] && firefox_win='C:\Program Files (x86)\Mozilla Firefox'
firefox=$(unix_path "$firefox_win")
mkdir -p "$firefox/plugins"
cp "$host" "$firefox/firefox.exe"
echo "  browser installed: $firefox_win\\firefox.exe (the browser stand-in, $(bits "$host")), with its plugins folder"

# The medium, on drive R: as a user would have it from a download or a disc.
medium_unix=$prefix-drive-r/VeloxMedium
medium='R:\VeloxMedium'
VELOX_MEDIUM_TOOL=${VELOX_MEDIUM_TOOL:-$x64/medium/velox-medium.exe} \
  bash "$root/scripts/assemble-medium.sh" "$medium_build" "$medium_unix" "$testjvm" "$setup_build"
echo "  medium $medium (the test jvm.dll stands in for the Java runtime's VM library):"
(cd "$medium_unix" && find . -type f | sort | while read -r f; do
  printf '    %-28s %9s bytes  %s\n' "$(printf '%s' "${f#./}" | tr '/' '\\')" "$(stat -c %s "$f")" "$(bits "$f")"
done)
echo "  the browser stand-in installed as Firefox: $(bits "$host")"

# Compared after a restart, as the state after the uninstall is: a restart alone
# changes a few of Wine's values.
wine_run wineboot -r >"$work/restart-before.out" 2>&1
prefix_state "$work/state-before.txt"
echo "  the prefix before the install: $(grep -c '^file' "$work/state-before.txt") files, $(grep -c '^\(system\|user\) ' "$work/state-before.txt") registry keys and values (step 6 compares with it)"

section "1. setup.exe ($(bits "$setup_build/installer/setup.exe")), driven through its dialog"
wine_run "$driver" install "$medium\\setup.exe" "$title" "$(win_path "$shots")" >"$work/install.out" 2>&1
install_rc=$?
for bmp in "$shots"/*.bmp; do
  [ -f "$bmp" ] || continue
  convert "$bmp" -trim +repage "${bmp%.bmp}.png" 2>/dev/null && rm -f "$bmp"
done
# The driver names the BMP it wrote; name the PNG made of it instead.
while IFS= read -r l; do
  case $l in
    "screenshot: "*.bmp) name=${l##*\\}; echo "  screenshot: $shots/${name%.bmp}.png" ;;
    *) echo "  $l" ;;
  esac
done < <(tr -d '\r' <"$work/install.out")
[ "$install_rc" -eq 0 ] || problem "the installation did not finish (driver exit code $install_rc)"
target=$(sed -n 's/^proposed target folder: //p' "$work/install.out" | tr -d '\r')
target=${target%\\}
target_unix=$(unix_path "$target")
settings_unix=$drive_c/ProgramData/npvelox.ini
log_unix=$drive_c/windows/velox-sample.log

if [ -n "$target" ] && [ -d "$target_unix" ]; then
  echo "  installed into $target:"
  (cd "$target_unix" && find . -type f | sort | sed -e 's|^\./|    |' -e 's|/|\\|g')
  echo "  installation record $target\\desetup.inf:"
  [ -f "$target_unix/desetup.inf" ] && show_file "$target_unix/desetup.inf"
fi
echo "  shared settings file C:\\ProgramData\\npvelox.ini:"
[ -f "$settings_unix" ] && show_file "$settings_unix"
echo "  Uninstall entry:"
wine_run "$driver" show-uninstall "KVQ on the Web BRISK" >"$work/uninstall.out" 2>&1
tr -d '\r' <"$work/uninstall.out" | sed 's/^/    /'
echo "  plug-in folders (install log C:\\windows\\velox-sample.log):"
plugin_folders=()
while IFS= read -r folder; do
  plugin_folders+=("$folder")
done < <(tr -d '\r' <"$log_unix" 2>/dev/null | sed -n 's/.*Plugin folder: \(.*\) {Browser=.*/\1/p' | sort -u)
for folder in "${plugin_folders[@]}"; do
  printf '    %s: %s\n' "$folder" "$(ls "$(unix_path "${folder%\\}")" 2>/dev/null | tr '\n' ' ')"
done

section "2. A page embeds the plug-in: the browser stand-in loads it from Firefox's plug-in folder"
plugin="$firefox_win\\plugins\\npvelox.dll"
record_unix=
if [ -f "$firefox/plugins/npvelox.dll" ]; then
  echo "  <embed type=\"application/x-QBX-VELOX-LAUNCHER\"> with classpath=\"$classpath\" channel=$channel lid=$lid pswd=$pswd $extra_name=$extra_value width=400 height=300"
  jvm_path=$(ini_value "$settings_unix" Setup jvm.dll)
  [ -n "$jvm_path" ] && record_unix=$(dirname "$(unix_path "$jvm_path")")/testjvm-record.txt
  [ -n "$record_unix" ] && rm -f "$record_unix"
  wine_run "$firefox_win\\firefox.exe" "$plugin" application/x-QBX-VELOX-LAUNCHER \
    "classpath=$classpath" "channel=$channel" "lid=$lid" "pswd=$pswd" \
    "$extra_name=$extra_value" width=400 height=300 >"$work/host.out" 2>&1
  host_rc=$?
  sed 's/^/  browser stand-in: /' "$work/host.out"
  echo "  browser stand-in: instance made, given a window and destroyed (exit code $host_rc)"
  [ "$host_rc" -eq 0 ] || problem "the browser stand-in could not use the plug-in (exit code $host_rc)"
else
  problem "npvelox.dll is not in Firefox's plug-in folder"
fi

section "3. The plug-in starts the installed launcher, which starts the VM (the test jvm.dll) and the client"
received=()
if [ -n "$record_unix" ]; then
  for _ in $(seq 1 600); do
    grep -q '^NewObject' "$record_unix" 2>/dev/null && break
    sleep 0.1
  done
fi
if [ -n "$record_unix" ] && grep -q '^NewObject' "$record_unix" 2>/dev/null; then
  echo "  the VM library's record of the launcher's calls ($(win_path "$record_unix" | sed 's/.*drive_c/C:/')):"
  tr -d '\r' <"$record_unix" | sed 's/^/    /'
  while IFS= read -r line; do received+=("$line"); done < <(tr -d '\r' <"$record_unix" | sed -n 's/^argument [0-9]*: //p')
  echo "  the client received: ${received[*]}"
else
  problem "no launcher run was recorded by the VM library"
fi
# The test VM runs no Java, so nothing ends the launcher: close it as the client would.
wine_run "$driver" close-launcher >"$work/close.out" 2>&1
sed 's/^/  /' "$work/close.out"

section "4. The same page as a velox: link: the shell hands it to the program registered for the scheme"
link="velox:launch?classpath=${classpath// /%20}&channel=$channel&lid=$lid&pswd=$pswd&$extra_name=$extra_value"
link_received=()
wine_run "$opener" show velox >"$work/scheme.out" 2>&1
sed 's/^/  /' "$work/scheme.out"
link_command=$(tr -d '\r' <"$work/scheme.out" | sed -n 's/^  shell\\open\\command = //p')
if [ -n "$link_command" ] && [ -n "$record_unix" ]; then
  # The plug-in's record goes back in its place afterwards; the link's is kept beside it.
  mv -f "$record_unix" "$work/plugin-record.txt" 2>/dev/null
  echo "  <a href=\"$link\">"
  wine_run "$opener" open "$link" >"$work/link.out" 2>&1
  sed 's/^/  open-link: /' "$work/link.out"
  # The VM library writes the client's arguments one by one after the object
  # exists: the record is whole once the array's last element is there.
  link_record_whole() {
    local length
    length=$(sed -n 's/^NewObjectArray \([0-9]*\) .*/\1/p' "$record_unix" 2>/dev/null)
    grep -q '^NewObject ' "$record_unix" 2>/dev/null && [ -n "$length" ] &&
      grep -q "^argument $((length - 1)): " "$record_unix" 2>/dev/null
  }
  for _ in $(seq 1 600); do
    link_record_whole && break
    sleep 0.1
  done
  if link_record_whole; then
    while IFS= read -r line; do link_received+=("$line"); done < <(tr -d '\r' <"$record_unix" | sed -n 's/^argument [0-9]*: //p')
    echo "  the VM library's record shows the launcher's start; the client received: ${link_received[*]}"
    [ "${link_received[*]}" = "${received[*]:-}" ] ||
      problem "the link gave the client other words than the plug-in (${link_received[*]})"
  else
    problem "the link started no launcher run that the VM library recorded"
  fi
  wine_run "$driver" close-launcher >"$work/close-link.out" 2>&1
  sed 's/^/  /' "$work/close-link.out"
  mv -f "$record_unix" "$work/link-record.txt" 2>/dev/null
  mv -f "$work/plugin-record.txt" "$record_unix" 2>/dev/null
else
  problem "the scheme velox is not registered, or the VM library's place is unknown"
fi

native_received=()
walk_native() {
  section "5. The same client invocation natively, against this machine's OpenJDK"
  # Kept beside the work folder, so that a second walk builds nothing again.
  local native=$work-native
  if ! env -u CC -u CXX cmake -S "$root/tests/native" -B "$native" -G Ninja -DVELOX_JDK_DIR="$jdk" \
         >"$work/native-build.log" 2>&1 ||
     ! cmake --build "$native" --target client_host >>"$work/native-build.log" 2>&1; then
    problem "the native build of the launcher's JNI sequence failed (see $work/native-build.log)"
    return
  fi
  echo "  client_host libjvm.so client.jar velox/sample/Client $channel $lid $pswd -$extra_name:$extra_value"
  echo "  (the launcher's JNI sequence built for Linux; $native/client_host)"
  timeout 120 "$native/client_host" "$jdk/lib/server/libjvm.so" "$medium_unix/client.jar" velox/sample/Client \
    "$channel" "$lid" "$pswd" "-$extra_name:$extra_value" >"$work/native.out" 2>"$work/native.err" </dev/null
  local native_rc=$?
  sed 's/^/    /' "$work/native.out"
  echo "  exit code $native_rc (the client ends the process itself)"
  while IFS= read -r line; do native_received+=("$line"); done < <(sed -n 's/^  \[[0-9]*\] //p' "$work/native.out")
  [ "${#native_received[@]}" -gt 0 ] || problem "the client did not run on the real VM"
}
[ "$native_step" = yes ] && walk_native

section "6. The uninstall: uninstall.exe /UNINSTALL /S, a restart, and the prefix as before the install"
uninstall_rc=
prefix_same=no
if [ -n "$target" ] && [ -f "$target_unix/uninstall.exe" ]; then
  # What the checks of the install look at, kept before the uninstall removes it.
  installed=$work/installed-drive_c
  rm -rf "$installed"
  mkdir -p "$installed"
  (cd "$drive_c" && cp -a --parents "${target_unix#"$drive_c"/}" ProgramData/npvelox.ini windows/velox-sample.log \
    "$installed/" 2>/dev/null)
  for folder in "${plugin_folders[@]}"; do
    (cd "$drive_c" && cp -a --parents "$(unix_path "${folder%\\}" | sed "s|^$drive_c/||")" "$installed/" 2>/dev/null)
  done
  # The test VM's record is the road's, not the install's: the uninstall would
  # rightly keep it, and the folder with it.
  [ -n "$record_unix" ] && mv -f "$record_unix" "$work/plugin-record.txt" 2>/dev/null
  uninstall_log='C:\windows\temp\velox-road-uninstall.log'
  echo "  $target\\uninstall.exe /UNINSTALL /S /LOG=\"$uninstall_log\""
  wine_run "$target\\uninstall.exe" /UNINSTALL /S "/LOG=$uninstall_log" >"$work/uninstall-run.out" 2>&1
  # Linux keeps the low 8 bits of a Windows exit code: the log's last line has it whole.
  uninstall_rc=$(tr -d '\r' <"$(unix_path "$uninstall_log")" 2>/dev/null | sed -n 's/^........ Exit code \([0-9]*\):.*/\1/p' | tail -1)
  echo "  exit code ${uninstall_rc:-(none logged)}; the uninstall log:"
  show_file "$(unix_path "$uninstall_log")"
  [ "$uninstall_rc" = 0 ] || problem "the uninstall ended with exit code ${uninstall_rc:-(none logged)}"
  echo "  left for the restart (PendingFileRenameOperations):"
  wine_run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
    >"$work/pending.out" 2>&1
  tr -d '\r' <"$work/pending.out" | sed -n 's/.*REG_MULTI_SZ *//p' | sed 's/\\0/\n/g' | sed -n 's/^\\??\\/    /p'
  # The machine restarts: Windows removes what it was asked to remove then.
  wine_run wineboot -r >"$work/restart.out" 2>&1
  echo "  the machine restarted (wineboot -r)"
  prefix_state "$work/state-after.txt"
  diff "$work/state-before.txt" "$work/state-after.txt" >"$work/state.diff"
  # Lines that differ, as "- before" and "+ after"; logs are allowed to.
  sed -n 's/^< /  - /p; s/^> /  + /p' "$work/state.diff" >"$work/state-changes.txt"
  # Allowed besides logs: the uninstall's own waiting copy, which it leaves in its
  # protected temporary folder for the system's clean-up (no restart is asked for)
  # when its log says so.
  allowed='^  [-+] file   .*\.log  md5 '
  left=$(tr -d '\r' <"$(unix_path "$uninstall_log")" 2>/dev/null |
    sed -n "s/^........ Left for the system's clean-up of its temporary folder or the next uninstall: //p" | tail -1)
  if [ -n "$left" ]; then
    left_c=$(printf '%s' "${left%\\}" | tr '\\' '/' | sed 's/[][\\.*^$]/\\&/g')
    allowed+="|^  \\+ (folder|file  ) $left_c(/| |\$)"
  fi
  grep -iE "$allowed" "$work/state-changes.txt" >"$work/state-allowed.txt"
  grep -viE "$allowed" "$work/state-changes.txt" >"$work/state-unexpected.txt"
  echo "  the prefix after the uninstall against before the install ($(grep -c . "$work/state-before.txt") lines of files and"
  echo "  registry before; left out: what Wine changes by itself, the device and network keys it rewrites at every"
  echo "  start and the system folders' paths its shell writes when first asked):"
  if [ -s "$work/state-allowed.txt" ]; then
    echo "  differences allowed (logs, and the uninstall's waiting copy its log names):"
    sed 's/^/  /' "$work/state-allowed.txt"
  fi
  if [ -s "$work/state-unexpected.txt" ]; then
    echo "  differences NOT allowed:"
    sed 's/^/  /' "$work/state-unexpected.txt"
    problem "the uninstall left the prefix different from before the install ($(grep -c . "$work/state-unexpected.txt") lines)"
  else
    prefix_same=yes
    echo "  no other difference: the prefix is as it was before the install"
  fi
else
  problem "there is no uninstall.exe in the installed folder"
fi

section "Summary"
wine_name="wine64"
[ "$road_bits" = 32 ] && wine_name="the classic 32-bit Wine under qemu-i386, beside wine64"
echo "  the road's programs:   setup.exe (through its dialog) $(bits "$setup_build/installer/setup.exe"), npvelox.dll $(bits "$medium_build/plugin/npvelox.dll"),"
echo "                         lnvelox.exe $(bits "$medium_build/launcher/lnvelox.exe"), the browser stand-in $(bits "$host"); Wine: $wine_name"
echo "  installed into:        ${target:-(nothing)}"
echo "  npvelox.ini:           lnvelox.exe=$(ini_value "$settings_unix" Setup lnvelox.exe)"
echo "                         client.jar=$(ini_value "$settings_unix" Setup client.jar)"
echo "                         jvm.dll=$(ini_value "$settings_unix" Setup jvm.dll)"
for folder in "${plugin_folders[@]}"; do
  echo "  plug-in folder:        $folder"
done
echo "  client received (Wine, test VM):   ${received[*]:-(nothing)}"
echo "  ... from a velox: link:            ${link_received[*]:-(nothing)}"
[ "$native_step" = yes ] && echo "  client received (native, OpenJDK): ${native_received[*]:-(nothing)}"
echo "  uninstall:             exit code ${uninstall_rc:-(not run)}; prefix as before the install: $prefix_same"
echo "  screenshots:           $shots"
{
  printf 'target=%q\n' "$target"
  printf 'firefox=%q\n' "$firefox_win"
  printf 'install_rc=%q\n' "$install_rc"
  printf 'received=%q\n' "${received[*]:-}"
  printf 'native_received=%q\n' "${native_received[*]:-}"
  printf 'link_command=%q\n' "${link_command:-}"
  printf 'link_received=%q\n' "${link_received[*]:-}"
  printf 'uninstall_rc=%q\n' "${uninstall_rc:-}"
  printf 'prefix_same=%q\n' "$prefix_same"
} >"$work/road.env"
if [ "${#problems[@]}" -ne 0 ]; then
  echo "  steps not done: ${#problems[@]}"
  exit 1
fi
echo "  every step of the road ran"
