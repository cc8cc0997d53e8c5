#!/usr/bin/env bash
# Structural check of the shipped launcher of either machine:
# check-lnvelox.sh RELEASE_BUILD_DIR [i686|x64]
set -u
source "$(dirname "$0")/pe-lib.sh"
exe=${1:?usage: check-lnvelox.sh RELEASE_BUILD_DIR [i686|x64]}/launcher/lnvelox.exe
use_machine "${2:-i686}"

if [ ! -f "$exe" ]; then
  echo "FAIL: $exe not built"
  exit 1
fi

expect "$MACHINE_TEXT" is_machine "$exe"
expect "Windows GUI subsystem (2)" subsystem_is "$exe" 2

# The VM library and the shell are bound at run time; nothing else beyond Windows
# itself may be needed to start.
system_dlls="kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll"
only_system_imports() {
  local dll ok=0
  for dll in $(imported_dlls "$exe"); do
    echo "  imports $dll"
    case " $system_dlls " in
      *" $dll "*) ;;
      *) ok=1 ;;
    esac
  done
  return $ok
}
expect "imports only system libraries ($system_dlls)" only_system_imports
has_version_block() { resource_list "$exe" | grep -q '^16/'; } # 16: RT_VERSION
expect "version information resource" has_version_block

expect "product version $(product_version_of_build "$1") in the version resource" carries_version "$exe" "$(product_version_of_build "$1")"
check_signature "$exe"

finish
