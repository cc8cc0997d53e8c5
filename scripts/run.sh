#!/usr/bin/env bash
# The main job: installs what is needed, builds both targets, assembles the
# distributable 32-bit installation medium from build/i686, then walks the whole
# road of the product under Wine: setup installs the medium through its dialog, a
# page makes the plug-in start the installed launcher, the launcher starts the VM
# and the client; the same client invocation then runs on this machine's OpenJDK.
#
# Why the road runs the 64-bit build: the 32-bit deliverables are the product, but
# this machine's kernel cannot execute 32-bit code at all, so 32-bit Wine cannot
# run here. The road is walked with the x86_64 build of the same sources under
# wine64 (build/x64).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
x64=${VELOX_BUILD:-build/x64}

echo
echo "== The distributable medium: build/medium, from the 32-bit build (build/i686)"
bash scripts/assemble-medium.sh build/i686 build/medium
format_of() { # the object format of a Windows program or library, as binutils names it
  case $1 in
    *.exe | *.dll) i686-w64-mingw32-objdump -f "$1" | sed -n 's/.*file format \(.*\)/\1 (32-bit Windows)/p' ;;
  esac
}
(cd build/medium && find . -type f | sort | while read -r f; do
  printf '  %-24s %9s bytes  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(format_of "$f")"
done)
echo "  jre\\bin\\client is the place of the product's 32-bit Java runtime, which is not"
echo "  on this machine: the medium built here carries none, and its setup.inf still lists it."

echo
echo "== The road, under wine64 with the 64-bit build of the same sources ($x64)"
echo "   (this machine cannot execute 32-bit code, so the 32-bit medium cannot run here)"
bash scripts/with-display.sh bash scripts/walk-road.sh "$x64" "$x64/road"
