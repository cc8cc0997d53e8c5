#!/usr/bin/env bash
# Structural check of the shipped plug-in of either machine:
# check-npvelox.sh RELEASE_BUILD_DIR [i686|x64]
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/pe-lib.sh"

dll=${1:?usage: check-npvelox.sh RELEASE_BUILD_DIR [i686|x64]}/plugin/npvelox.dll
use_machine "${2:-i686}"
if [ ! -f "$dll" ]; then
  echo "FAIL: $dll does not exist"
  exit 1
fi

is_dll() { headers "$1" | sed -n '/^Characteristics/,/^$/p' | grep -qw DLL; }

# Name and ordinal of every export: "NAME ORDINAL" lines. The name table lists each
# name with its ordinal less the ordinal base.
exports() {
  headers "$1" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^[[:space:]]*$/ { names = 0 }
    names { gsub(/[][]/, " "); print $2, $1 + base }'
}

export_name() { headers "$1" | sed -n 's/^Name[[:space:]]\+[0-9a-fA-F]\+ //p'; }

# The version block's strings are UTF-16; look for the MIME type's text in it.
version_block_has() { # version_block_has FILE TEXT
  local id
  id=$(resource_list "$1" | grep '^16/1/' | head -n 1)
  [ -n "$id" ] || return 1
  facts --dump "$id" "$1" |
    "$PYTHON" -c '
import sys
sys.exit(0 if sys.argv[1].encode("utf-16-le") in sys.stdin.buffer.read() else 1)' "$2"
}

no_shell32_import() { ! imported_dlls "$1" | grep -qx shell32.dll; }

expect "$MACHINE_TEXT" is_machine "$dll"
expect "a DLL" is_dll "$dll"
expect "export directory names the module npvelox.dll" test "$(export_name "$dll")" = "npvelox.dll"
expect "exactly the three plug-in exports, by name and ordinal, undecorated" \
  test "$(exports "$dll" | sort -k2n | tr '\n' ' ')" = \
  "NP_GetEntryPoints 1 NP_Initialize 2 NP_Shutdown 3 "
expect "one version resource" test "$(resource_list "$dll" | grep -c '^16/1/')" = 1
expect "version block carries the MIME type" \
  version_block_has "$dll" "application/x-QBX-VELOX-LAUNCHER"
expect "version block in block 040904e4" version_block_has "$dll" "040904e4"
# The shell is found at run time in the browser's process, never loaded by the plug-in.
expect "does not import shell32" no_shell32_import "$dll"

expect "product version $(product_version_of_build "$1") in the version resource" carries_version "$dll" "$(product_version_of_build "$1")"
check_signature "$dll"

finish
