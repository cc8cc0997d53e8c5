#!/usr/bin/env bash
# The shipped setup.exe: 32-bit GUI program with its manifest, importing only
# libraries the system loads from its own folder (KnownDLLs), so that nothing
# planted beside the installer can be loaded at start.
set -u
. "$(dirname "$0")/pe-lib.sh"
exe=$1/installer/setup.exe

expect "setup.exe exists" test -f "$exe"
expect "PE32 for Intel 80386" is_pe32_i386 "$exe"
expect "Windows GUI subsystem" subsystem_is "$exe" 2
resources=$(resource_list "$exe")
expect "manifest resource (24/1, English UK)" grep -qx '24/1/2057' <<<"$resources"

manifest=$(facts --dump 24/1/2057 "$exe")
for needle in 'name="Microsoft.Windows.Setup"' 'processorArchitecture="X86"' 'name="Microsoft.Windows.Common-Controls"' \
  'version="6.0.0.0"' 'publicKeyToken="6595b64144ccf1df"' '{e2011457-1546-43c5-a5fe-008deee3d3f0}' \
  '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'; do
  expect "manifest holds $needle" grep -qF -- "$needle" <<<"$manifest"
done
expect "manifest requests no execution level" test -z "$(grep requestedExecutionLevel <<<"$manifest")"

expect "dialog OPEN (English UK)" grep -qx '5/OPEN/2057' <<<"$resources"
for icon in 100 102 108 110 111 112 113 114 125 126 127; do
  expect "icon $icon" grep -qx "14/$icon/2057" <<<"$resources"
done
# Texts that end in blanks, read back from the string table of the shipped program.
text() {
  facts --dump "6/$(($1 / 16 + 1))/2057" "$exe" | "$PYTHON" -c '
import struct, sys
wanted = int(sys.argv[1])
block = sys.stdin.buffer.read()
at = 0
for index in range(16):
    (length,) = struct.unpack_from("<H", block, at)
    if index == wanted % 16:
        sys.stdout.write(block[at + 2:at + 2 + 2 * length].decode("utf-16-le"))
    at += 2 + 2 * length
' "$1"
}
expect "text 7 ends in a blank" test "$(text 7)|" = "Creating directories under |"
expect "text 21 ends in a blank" test "$(text 21)|" = "Invalid 'setup.inf' [section]: |"
expect "text 22 ends in a blank" test "$(text 22)|" = "Error opening source file |"
expect "text 113 ends in a blank" test "$(text 113)|" = "Install... |"
expect "text 148 ends in two blanks" test "$(text 148)|" = "Copying...  |"
expect "text 136 holds a line break" test "$(text 136)|" = "Are you sure you want to overwrite
the contents of '|"

known="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll shlwapi.dll msvcrt.dll"
imports=$(imported_dlls "$exe")
echo "imports: $(echo $imports)"
for dll in $imports; do
  expect "import $dll is a KnownDLL" grep -qw -- "$dll" <<<"$known"
done
expect "product version $(product_version_of_build "$1") in the version resource" carries_version "$exe" "$(product_version_of_build "$1")"
check_signature "$exe"

finish
