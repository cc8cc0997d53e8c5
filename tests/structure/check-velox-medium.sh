#!/usr/bin/env bash
# Structural check of the vendors' medium tool: check-velox-medium.sh BUILD_DIR
set -u
source "$(dirname "${BASH_SOURCE[0]}")/pe-lib.sh"
exe=${1:?usage: check-velox-medium.sh BUILD_DIR}/medium/velox-medium.exe
if [ ! -f "$exe" ]; then
  echo "FAIL: $exe not built"
  exit 1
fi

expect "PE32 for Intel 80386" is_pe32_i386 "$exe"
expect "console subsystem (3)" subsystem_is "$exe" 3
# The installer's texts, which the tool quotes, come with it.
expect "the installer's string table (English UK)" grep -qx '6/2/2057' <<<"$(resource_list "$exe")"
expect "product version $(product_version_of_build "$1") in the version resource" carries_version "$exe" "$(product_version_of_build "$1")"
check_signature "$exe"

finish
