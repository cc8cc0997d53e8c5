#!/usr/bin/env bash
# signed-release-test.sh X64_BUILD I686_BUILD X64_RELEASE_BUILD: assembles the release
# medium from the 32-bit build, with the 64-bit launcher and plug-in of the 64-bit
# release in its x64 folder, twice, signed with a throw-away certificate made here and unsigned,
# and checks the signatures with osslsigncode, the checksums with sha256sum, the
# signed files with the structural checks, and that the key's password shows
# nowhere.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
x64=$(cd "${1:?usage: signed-release-test.sh X64_BUILD I686_BUILD}" && pwd)
i686=$(cd "${2:?usage: signed-release-test.sh X64_BUILD I686_BUILD X64_RELEASE_BUILD}" && pwd)
release64=$(cd "${3:?usage: signed-release-test.sh X64_BUILD I686_BUILD X64_RELEASE_BUILD}" && pwd)
export VELOX_RELEASE64=$release64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() { # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
fails() { ! "$@"; }
verifies() { osslsigncode verify -CAfile "$VELOX_SIGN_CERT" -in "$1" >/dev/null 2>&1; }
export VELOX_MEDIUM_TOOL=$x64/medium/velox-medium.exe
# The medium's Java VM library must be of its launcher's machine, which the medium
# check holds it to; the library is never loaded here, so the headers of a 32-bit
# PE file stand in for it.
testjvm=$work/jvm32/jvm.dll
mkdir -p "$work/jvm32"
python3 - "$testjvm" <<'PY'
import struct, sys
image = bytearray(4096)
image[0:2] = b"MZ"
struct.pack_into("<I", image, 0x3C, 0x40)
image[0x40:0x44] = b"PE\0\0"
struct.pack_into("<H", image, 0x44, 0x014C)  # IMAGE_FILE_MACHINE_I386
open(sys.argv[1], "wb").write(image)
PY
shipped="setup.exe lnvelox.exe npvelox.dll x64/lnvelox.exe x64/npvelox.dll"

password=$(openssl rand -hex 16)
export VELOX_SIGN_KEY_PASSWORD=$password
bash "$root/scripts/make-test-certificate.sh" "$work/certificate"
export VELOX_SIGN_CERT=$work/certificate/cert.pem VELOX_SIGN_KEY=$work/certificate/key.pem
medium=$work/signed
bash "$root/scripts/assemble-medium.sh" "$i686" "$medium" "$testjvm" >"$work/signed.out" 2>&1
rc=$?
cat "$work/signed.out"
expect "the signed medium is assembled and its check passes" test "$rc" = 0
expect "the key's password is never printed" test -z "$(grep -F -- "$password" "$work/signed.out")"
for f in $shipped; do
  expect "$f verifies against the throw-away certificate" verifies "$medium/$f"
  expect "$f is signed by the throw-away signer" \
    bash -c 'osslsigncode verify -CAfile "$1" -in "$2" 2>/dev/null | grep -q "Subject: /CN=Velox throw-away test signer"' \
    _ "$VELOX_SIGN_CERT" "$medium/$f"
done
expect "setup.inf's bytestocopy is the total of the signed files" \
  grep -qx "bytestocopy=$(($(stat -c %s "$medium/lnvelox.exe" "$medium/client.jar" "$medium/readme.txt" \
    "$medium/npvelox.dll" "$medium/jre/bin/client/jvm.dll" | paste -sd+)))" "$medium/setup.inf"
expect "SHA256SUMS lists every other file of the medium" \
  test "$(cut -c67- "$medium/SHA256SUMS")" = "$(cd "$medium" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)"
expect "SHA256SUMS matches the medium" bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS' _ "$medium"

tree=$work/tree
mkdir -p "$tree/installer" "$tree/plugin" "$tree/launcher"
ln -s "$i686/generated" "$tree/generated"
cp "$medium/setup.exe" "$tree/installer/"
cp "$medium/npvelox.dll" "$tree/plugin/"
cp "$medium/lnvelox.exe" "$tree/launcher/"
tree64=$work/tree64
mkdir -p "$tree64/plugin" "$tree64/launcher"
ln -s "$release64/generated" "$tree64/generated"
cp "$medium/x64/npvelox.dll" "$tree64/plugin/"
cp "$medium/x64/lnvelox.exe" "$tree64/launcher/"

# A byte changed after signing breaks the signature and the checksum.
cp "$medium/setup.exe" "$work/tampered.exe"
printf 'X' | dd of="$work/tampered.exe" bs=1 seek=1024 conv=notrunc status=none
expect "a changed byte fails the signature" fails verifies "$work/tampered.exe"
cp "$work/tampered.exe" "$medium/setup.exe"
expect "a changed byte fails SHA256SUMS" bash -c 'cd "$1" && ! sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1' _ "$medium"

# The structural checks read the signed files and verify their signatures.
for check in "setup $tree i686" "npvelox $tree i686" "lnvelox $tree i686" "npvelox $tree64 x64" "lnvelox $tree64 x64"; do
  set -- $check
  VELOX_SIGN_CA=$VELOX_SIGN_CERT bash "$root/tests/structure/check-$1.sh" "$2" "$3" >"$work/structure.out" 2>&1
  rc=$?
  expect "structural check of the signed $1 ($3), signature verified" \
    bash -c 'test "$1" = 0 && grep -qx "ok: signature well-formed and verified" "$2"' _ "$rc" "$work/structure.out"
done

# Without certificate and key the medium stays unsigned and says so.
unset VELOX_SIGN_CERT VELOX_SIGN_KEY VELOX_SIGN_KEY_PASSWORD
bash "$root/scripts/assemble-medium.sh" "$i686" "$work/unsigned" "$testjvm" >"$work/unsigned.out" 2>&1
rc=$?
expect "the unsigned medium is assembled" test "$rc" = 0
expect "the unsigned build says so" grep -q "unsigned: no certificate and key given" "$work/unsigned.out"
for f in $shipped; do
  expect "$f carries no signature" bash -c '/usr/bin/python3 "$1" --signature "$2" >/dev/null; test $? = 1' \
    _ "$root/tests/structure/pe-facts.py" "$work/unsigned/$f"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the signed release passed every check"
