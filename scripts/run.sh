#!/usr/bin/env bash
# The main job: installs what is needed, builds both targets, assembles the
# distributable 32-bit installation medium from build/i686, then walks the whole
# road of the product under Wine: setup installs the medium through its dialog, a
# page makes the plug-in start the installed launcher, the launcher starts the VM
# and the client; the same client invocation then runs on this machine's OpenJDK.
#
# The road runs the real 32-bit medium where this machine can: wine64 runs 32-bit
# Windows programs in its wow64 mode. The browser stand-in (32-bit) loads the
# shipped npvelox.dll, which starts the installed 32-bit lnvelox.exe with the
# 32-bit test jvm.dll. Wine cannot yet paint an EDIT control in 32-bit (the edit
# probe, tests/tools/edit-probe, tells), so while it cannot, the installer's dialog
# step runs the 64-bit build of setup.exe (build/x64), and the output says so. On a
# machine whose kernel starts no 32-bit program, the whole road runs the 64-bit
# build, and the output says that too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/build.sh
x64=${VELOX_BUILD:-build/x64}

echo
echo "== The distributable medium: build/medium, from the 32-bit build (build/i686)"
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
VELOX_MEDIUM_TOOL=$x64/medium/velox-medium.exe bash scripts/assemble-medium.sh build/i686 build/medium
# The vendor's copy of the medium tool, beside the medium, signed like it.
mkdir -p build/tools
cp build/i686/medium/velox-medium.exe build/tools/velox-medium.exe
bash scripts/sign.sh build/tools/velox-medium.exe >/dev/null
format_of() { # the object format of a Windows program or library, as binutils names it
  case $1 in
    *.exe | *.dll) i686-w64-mingw32-objdump -f "$1" | sed -n 's/.*file format \(.*\)/\1 (32-bit Windows)/p' ;;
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
echo "  on this machine: the medium built here carries none, and its setup.inf still lists it."

echo
i686_tests=${VELOX_BUILD32:-build/i686-tests}
start_rc=$(bash scripts/probe32.sh "$i686_tests" start)
probe_rc=
[ "$start_rc" -eq 0 ] && probe_rc=$(bash scripts/probe32.sh "$i686_tests")
if [ "$start_rc" -ne 0 ]; then
  # wine64's wow64 mode needs the kernel's 32-bit support; without it no 32-bit
  # program starts, so the road can only be walked with the 64-bit build.
  echo "== The road with the 64-bit build under wine64"
  echo "   NOT the 32-bit medium: a 32-bit program did not start under wine64 on this machine"
  echo "   (probe exit code $start_rc): wine64's wow64 mode needs the kernel's 32-bit support"
  echo "   (IA32 emulation), which this machine's kernel does not give."
  bash scripts/with-display.sh bash scripts/walk-road.sh "$x64" "$x64/road"
  exit
fi
if [ "$probe_rc" -eq 0 ]; then
  setup_from=i686
  echo "== The road with the 32-bit medium under wine64 (wow64 mode), setup.exe included"
else
  setup_from=x64
  echo "== The road with the 32-bit medium under wine64 (wow64 mode)"
  echo "   The installer's dialog step runs the 64-bit setup.exe ($x64): the 32-bit edit probe"
  echo "   failed (exit code $probe_rc), so Wine cannot show the installer's dialog in 32-bit here."
fi
VELOX_ROAD32="build/i686:$i686_tests" VELOX_ROAD32_SETUP=$setup_from \
  bash scripts/with-display.sh bash scripts/walk-road.sh "$x64" "$x64/road"
