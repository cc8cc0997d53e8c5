#!/usr/bin/env bash
# check-road.sh TEST_BUILD WORKDIR: walks the road (scripts/walk-road.sh, without its
# native step) and checks what each deliverable left behind: the installed files,
# desetup.inf, npvelox.ini, the Uninstall entry, the plug-in folders, the arguments
# the client received, the same start from a velox: link, and the uninstall that
# leaves the prefix as it was before the install.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
x64=${1:?usage: check-road.sh TEST_BUILD WORKDIR}
work=${2:?usage: check-road.sh TEST_BUILD WORKDIR}
source "$root/tests/structure/pe-lib.sh"  # expect
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) of the road failed"; exit 1; }
  echo "every check of the road passed"
}

# The road's prefix is a copy of the clean one ctest made before any test.
VELOX_ROAD_PREFIX_FROM=$(cd "$x64" && pwd)/wineprefix-road \
  bash "$root/scripts/walk-road.sh" "$x64" "$work" --windows-only >"$work.out" 2>&1
road_rc=$?
cat "$work.out"
echo
echo "== Checks"
work=$(cd "$work" && pwd)
# The road ends with the uninstall; what the install had put on drive C was kept
# before it.
drive_c=$work/installed-drive_c
medium=$work/wineprefix-drive-r/VeloxMedium
# shellcheck disable=SC1091
source "$work/road.env"
target_unix=$drive_c/${target#C:\\}
target_unix=${target_unix//\\//}

ini() { tr -d '\r' <"$1"; }
has_line() { grep -qxF -- "$2" <(ini "$1"); }
same_file() { cmp -s "$1" "$2"; }
out_has() { grep -qF -- "$1" "$work.out"; }

expect "the road ran every step" [ "$road_rc" -eq 0 ]
expect "the dialog proposed C:\\Program Files (x86)\\Velox\\Client" [ "$target" = 'C:\Program Files (x86)\Velox\Client' ]
expect "the installer asked before copying the notes" out_has "asked: Copy readme.txt [255 bytes]?"
expect "the installer finished cleanly" out_has "finished, status line: Setup has been successfully completed."
expect "the bar ended at 100%" out_has "percentage: 100%"
expect "setup ended with exit code 0" out_has "setup exit code: 0"
for shot in 1-dialog-open 2-copying 3-finished; do
  expect "screenshot $shot" [ -s "$work/screenshots/$shot.png" ]
done

for f in lnvelox.exe client.jar readme.txt; do
  expect "installed $f equals the medium's" same_file "$medium/$f" "$target_unix/$f"
done
expect "installed jvm.dll equals the medium's" same_file "$medium/jre/bin/client/jvm.dll" "$target_unix/jre/bin/client/jvm.dll"

record=$target_unix/desetup.inf
expect "desetup.inf: program title" has_line "$record" "title=Velox Client"
expect "desetup.inf: the target folder is directory 1" has_line "$record" "1=$target\\"
expect "desetup.inf: the runtime folder is directory 2" has_line "$record" "2=$target\\jre\\bin\\client"
for f in lnvelox.exe client.jar readme.txt 'jre\bin\client\jvm.dll'; do
  expect "desetup.inf: [Files] lists $f" grep -qE "^[0-9]+=$(printf '%s' "$target\\$f" | sed 's/[][\\.()]/\\&/g')\$" <(ini "$record")
done
expect "desetup.inf: [Files] lists Firefox's plug-in copy" \
  grep -qE "^[0-9]+=$(printf '%s' "$firefox\\plugins\\npvelox.dll" | sed 's/[][\\.()]/\\&/g')\$" <(ini "$record")

settings=$drive_c/ProgramData/npvelox.ini
expect "npvelox.ini: lnvelox.exe" has_line "$settings" "lnvelox.exe=$target\\lnvelox.exe"
expect "npvelox.ini: client.jar" has_line "$settings" "client.jar=$target\\client.jar"
expect "npvelox.ini: jvm.dll" has_line "$settings" "jvm.dll=$target\\jre\\bin\\client\\jvm.dll"
expect "npvelox.ini: nothing but [Setup] and the three files" [ "$(ini "$settings" | grep -c .)" -eq 4 ]

uninstall=$(sed -n '/Uninstall entry:/,/plug-in folders/p' "$work.out")
# The sample script asks for the uninstall program.
for value in "DisplayName (REG_SZ) = KVQ on the Web BRISK" "NoModify (REG_DWORD) = 1" "NoRepair (REG_DWORD) = 1" \
  "DisplayIcon (REG_SZ) = \"$target\\uninstall.exe\"" \
  "UninstallString (REG_SZ) = \"$target\\uninstall.exe\" /UNINSTALL" \
  "QuietUninstallString (REG_SZ) = \"$target\\uninstall.exe\" /UNINSTALL /S"; do
  expect "Uninstall entry: $value" grep -qF -- "$value" <<<"$uninstall"
done
expect "Uninstall entry: no NoRemove" test -z "$(grep -F NoRemove <<<"$uninstall")"
expect "the installer placed itself as uninstall.exe" same_file "$medium/setup.exe" "$target_unix/uninstall.exe"

firefox_plugins=$drive_c/${firefox#C:\\}/plugins
firefox_plugins=${firefox_plugins//\\//}
expect "Firefox's plug-in folder holds the plug-in, and only it" [ "$(ls "$firefox_plugins")" = npvelox.dll ]
expect "Firefox's plug-in copy equals the medium's" same_file "$medium/npvelox.dll" "$firefox_plugins/npvelox.dll"
folders=$(tr -d '\r' <"$drive_c/windows/velox-sample.log" | sed -n 's/.*Plugin folder: \(.*\) {Browser=.*/\1/p' | sort -u)
expect "the log names plug-in folders" [ -n "$folders" ]
while IFS= read -r folder; do
  [ -n "$folder" ] || continue
  unix=$drive_c/${folder#C:\\}
  unix=${unix//\\//}
  # A browser of the other machine (Wine's own Internet Explorer comes in both) gets
  # no plug-in it cannot load, and the log says so.
  if tr -d '\r' <"$drive_c/windows/velox-sample.log" | grep -qF "the browser of $folder is not: not copied there"; then
    expect "plug-in folder $folder, of a browser of the other machine, holds no npvelox.dll" [ ! -e "$unix/npvelox.dll" ]
  else
    expect "plug-in folder $folder holds npvelox.dll" same_file "$medium/npvelox.dll" "$unix/npvelox.dll"
  fi
done <<<"$folders"

expect "the client received channel, extra attribute, login id and password, in that order" \
  [ "$received" = "-channel:velox-demo -lang:en-GB -lid:alice -pswd:s3cret" ]
vm_record=$target_unix/jre/bin/client/testjvm-record.txt
expect "the VM got the installed client.jar as its class path" \
  has_line "$vm_record" "option 1: -Djava.class.path=$target\\client.jar"
expect "the launcher looked up the page's class" grep -q '^FindClass "velox/sample/Client"' <(ini "$vm_record")

expect "the log names the link scheme velox" grep -qF "Link scheme velox: HKEY_LOCAL_MACHINE\\Software\\Classes\\velox opens" <(ini "$drive_c/windows/velox-sample.log")
expect "velox: links open the installed launcher" [ "$link_command" = "\"$target\\lnvelox.exe\" \"%1\"" ]
expect "a velox: link gives the client the same words as the plug-in" [ "$link_received" = "$received" ]
expect "after the link, the VM got the installed client.jar as its class path" \
  has_line "$work/link-record.txt" "option 1: -Djava.class.path=$target\\client.jar"
expect "after the link, the launcher looked up the page's class" \
  grep -q '^FindClass "velox/sample/Client"' <(ini "$work/link-record.txt")
expect "the uninstall ended with exit code 0" [ "$uninstall_rc" = 0 ]
expect "after the uninstall and a restart the prefix is as before the install, logs aside" [ "$prefix_same" = yes ]
expect "the road printed the difference it checked" out_has "the prefix after the uninstall against before the install"
finish
