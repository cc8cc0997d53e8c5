#!/usr/bin/env bash
# The shipped programs (the three deliverables and the vendor's medium tool) carry
# no debug information (it stays beside them in the build, as FILE.debug named by
# the file's debug link): check-stripped.sh RELEASE_BUILD_DIR [i686|x64]. The 64-bit
# release ships the launcher and the plug-in only.
set -u
source "$(dirname "$0")/pe-lib.sh"
build=${1:?usage: check-stripped.sh RELEASE_BUILD_DIR [i686|x64]}
use_machine "${2:-i686}"
shipped="installer/setup.exe plugin/npvelox.dll launcher/lnvelox.exe medium/velox-medium.exe"
[ "$MACHINE" = x64 ] && shipped="plugin/npvelox.dll launcher/lnvelox.exe"

debug_sections() { "$OBJDUMP" -h "$1" 2>/dev/null | awk '$2 ~ /^\.(debug|zdebug|stab)/ { print $2 }'; }
has_no_debug_sections() {
  local found
  found=$(debug_sections "$1")
  [ -z "$found" ] || echo "  $1: $(echo $found)"
  [ -z "$found" ]
}
has_no_symbols() { "$OBJDUMP" -t "$1" 2>/dev/null | grep -q 'SYMBOL TABLE:' && ! "$OBJDUMP" -t "$1" | grep -q '^\['; }
links_debug_file() { "$OBJDUMP" -h "$1" | grep -q '\.gnu_debuglink' && [ -s "$1.debug" ]; }

for f in $shipped; do
  file=$build/$f
  expect "$f exists ($(stat -c %s "$file" 2>/dev/null || echo 0) bytes)" test -f "$file"
  expect "$f has no debug sections" has_no_debug_sections "$file"
  expect "$f has no symbol table" has_no_symbols "$file"
  expect "$f names its debug file beside it" links_debug_file "$file"
done
finish
