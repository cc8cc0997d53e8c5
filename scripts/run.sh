#!/usr/bin/env bash
# The main job: installs what is needed, builds both targets, assembles the
# distributable 32-bit installation medium from build/i686, then walks the whole
# road of the product under Wine: setup installs the medium through its dialog, a
# page makes the plug-in start the installed launcher, the launcher starts the VM
# and the client; the same client invocation then runs on this machine's OpenJDK.
#
# The road runs the real 32-bit medium on every machine, its dialog included: the
# shipped 32-bit setup.exe, npvelox.dll (loaded by the 32-bit browser stand-in) and
# lnvelox.exe (with the 32-bit test jvm.dll) run under the classic 32-bit Wine run
# by qemu-i386 (scripts/wine32-setup.sh), beside wine64, which runs the 64-bit
# driver that plays the user. There is no 64-bit fallback: a step that cannot run
# is reported as NOT DONE and the job fails.
# A second road walks the 64-bit medium: the same 32-bit setup.exe puts the 64-bit
# launcher and plug-in on the machine and the plug-in into a 64-bit browser, whose
# page starts the 64-bit launcher with a 64-bit VM library, as with a current Java.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/build.sh
x64=${VELOX_BUILD:-build/x64}

echo
echo "== The distributable medium: build/medium, from the 32-bit build (build/i686), with the"
echo "   64-bit launcher and plug-in (build/x64-release) in its x64 folder"
# The vendor's certificate signs the release (scripts/sign.sh names the variables).
# Without one, a throw-away certificate made for this run signs it, so that the
# signing steps run; VELOX_UNSIGNED=1 leaves the release unsigned.
if [ -z "${VELOX_SIGN_CERT:-}" ] && [ "${VELOX_UNSIGNED:-}" != 1 ]; then
  throwaway=$(mktemp -d)
  trap 'rm -rf "$throwaway"' EXIT
  bash scripts/make-test-certificate.sh "$throwaway"
  export VELOX_SIGN_CERT=$throwaway/cert.pem VELOX_SIGN_KEY=$throwaway/key.pem
  unset VELOX_SIGN_KEY_PASSWORD
  echo "  no vendor certificate given: signing with a throw-away one made for this run, which no"
  echo "  Windows machine trusts (set VELOX_SIGN_CERT and VELOX_SIGN_KEY to sign a release)"
fi
# No Windows Java runtime exists here: the 32-bit test jvm.dll stands in for its VM
# library, so that the medium carries every file its script lists (an unattended
# install of a medium that lacks one fails with 1603).
VELOX_MEDIUM_TOOL=$x64/medium/velox-medium.exe VELOX_RELEASE64=build/x64-release \
  bash scripts/assemble-medium.sh build/i686 build/medium \
  "${VELOX_BUILD32:-build/i686-tests}/tests/tools/testjvm/testjvm.dll"
# The vendor's copy of the medium tool, beside the medium, signed like it.
mkdir -p build/tools
cp build/i686/medium/velox-medium.exe build/tools/velox-medium.exe
bash scripts/sign.sh build/tools/velox-medium.exe >/dev/null
format_of() { # the object format of a Windows program or library, as binutils names it
  case $1 in
    *.exe | *.dll) x86_64-w64-mingw32-objdump -f "$1" |
      sed -n -e 's/.*file format \(pei-i386\)$/\1 (32-bit Windows)/p' -e 's/.*file format \(pei-x86-64\)$/\1 (64-bit Windows)/p' ;;
  esac
}
# The certificates a signature is verified against: VELOX_SIGN_CA, or else the
# signing certificate itself (right for a self-signed one).
signing_ca=${VELOX_SIGN_CA:-${VELOX_SIGN_CERT:-}}
signature_of() { # what osslsigncode says of a program's or library's signature
  case $1 in
    *.exe | *.dll) ;;
    *) return 0 ;;
  esac
  if /usr/bin/python3 "$root/tests/structure/pe-facts.py" --signature "$1" >/dev/null; [ $? = 1 ]; then
    echo ", unsigned"
  elif osslsigncode verify ${signing_ca:+-CAfile "$signing_ca"} -in "$1" >/dev/null 2>&1; then
    echo ", signature verified"
  else
    echo ", signature does NOT verify"
  fi
}
show_files() { # show_files FOLDER: every file with its size, SHA-256 and, for programs, signature
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | while read -r f; do
    printf '  %-22s %9s bytes  sha256 %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -c1-64)"
    if [ -n "$(format_of "$f")" ]; then
      printf '  %-22s %s%s\n' "" "$(format_of "$f")" "$(signature_of "$f")"
    fi
  done)
}
show_files build/medium
echo "  SHA256SUMS check: $(cd build/medium && sha256sum --quiet -c SHA256SUMS && echo every file matches)"
echo "  the vendor's tool (not on the medium):"
show_files build/tools
echo "  jre\\bin\\client is the place of the product's 32-bit Java runtime, which is not"
echo "  on this machine: the 32-bit test jvm.dll (tests/tools/testjvm) stands in for its VM library."

echo
i686_tests=${VELOX_BUILD32:-build/i686-tests}
echo "== The road with the 32-bit medium (build/i686), setup.exe and its dialog included,"
echo "   under the classic 32-bit Wine run by qemu-i386 (${VELOX_WINE32_HOME:-/opt/velox-wine32})"
VELOX_ROAD32="build/i686:$i686_tests" \
  bash scripts/with-display.sh bash scripts/walk-road.sh "$x64" build/road

echo
echo "== The road with the 64-bit medium: the shipped 32-bit setup.exe (build/i686) with the"
echo "   64-bit launcher and plug-in (build/x64-release), a 64-bit browser stand-in and the 64-bit"
echo "   test jvm.dll, under the same Wine"
VELOX_ROAD64="build/i686:build/x64-release" \
  bash scripts/with-display.sh bash scripts/walk-road.sh "$x64" build/road64 --windows-only
