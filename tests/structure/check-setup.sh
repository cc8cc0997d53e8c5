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

manifest=$(python3 "$(dirname "$0")/pe-resources.py" --dump 24/1/2057 "$exe")
for needle in 'name="Microsoft.Windows.Setup"' 'processorArchitecture="X86"' 'name="Microsoft.Windows.Common-Controls"' \
  'version="6.0.0.0"' 'publicKeyToken="6595b64144ccf1df"' '{e2011457-1546-43c5-a5fe-008deee3d3f0}' \
  '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'; do
  expect "manifest holds $needle" grep -qF -- "$needle" <<<"$manifest"
done
expect "manifest requests no execution level" test -z "$(grep requestedExecutionLevel <<<"$manifest")"

known="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comdlg32.dll shlwapi.dll msvcrt.dll"
imports=$(imported_dlls "$exe")
echo "imports: $(echo $imports)"
for dll in $imports; do
  expect "import $dll is a KnownDLL" grep -qw -- "$dll" <<<"$known"
done
finish
