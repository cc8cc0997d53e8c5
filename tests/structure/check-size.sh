#!/usr/bin/env bash
# Every user downloads the shipped files: each stays within its size budget, in KB
# of 1024 bytes, as built (stripped, before signing): check-size.sh RELEASE_BUILD_DIR [i686|x64]
# A 64-bit file may take 1.4 times its 32-bit budget (longer pointers and
# instructions); setup.exe ships 32-bit only. Nor does any of them link iostreams
# (streams and locales, hundreds of KB): the symbols of its debug file say so.
set -u
source "$(dirname "$0")/pe-lib.sh"
build=${1:?usage: check-size.sh RELEASE_BUILD_DIR [i686|x64]}
use_machine "${2:-i686}"

budgets32="installer/setup.exe:400 plugin/npvelox.dll:130 launcher/lnvelox.exe:200"
for entry in $budgets32; do
  file=${entry%%:*}
  kb=${entry##*:}
  if [ "$MACHINE" = x64 ]; then
    [ "$file" = installer/setup.exe ] && continue
    kb=$((kb * 14 / 10))
  fi
  bytes=$(stat -c %s "$build/$file" 2>/dev/null || echo missing)
  within() { [ "$bytes" != missing ] && [ "$bytes" -le $((kb * 1024)) ]; }
  expect "$file: $bytes bytes, at most $kb KB ($((kb * 1024)) bytes)" within
  no_iostreams() { [ -s "$build/$file.debug" ] && ! "${OBJDUMP%objdump}nm" "$build/$file.debug" | grep -q -e _ZNSt8ios_base -e _ZNSt6locale; }
  expect "$file links no iostreams (std::ios_base, std::locale)" no_iostreams
done
finish
