#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the main job need.
# Safe to run again: it does nothing when all of them are present.
# Also places the 32-bit Windows libraries beside wine64 (see below).
set -euo pipefail
packages=(
  cmake ninja-build
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
  wine wine64
  xvfb xauth x11-utils imagemagick
  openjdk-17-jdk-headless g++
  googletest python3
  osslsigncode openssl python3-pefile
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -ne 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# wine64 runs 32-bit Windows programs in its wow64 mode once the 32-bit Windows
# libraries lie beside its 64-bit ones. They are the PE files of libwine:i386 of the
# same version; the package itself is not installed, because its 32-bit Linux half
# cannot run on this kernel. The folder is shared by every user of this Wine, so
# the copy is made once per version, under a lock, and marked when complete.
version=$(dpkg-query -W -f='${Version}' libwine:amd64)
win64_dir=$(dpkg -L libwine:amd64 | grep '/x86_64-windows$')
win32_dir=${win64_dir%/x86_64-windows}/i386-windows
marker=$win32_dir/.libwine-i386-version
[ "$(cat "$marker" 2>/dev/null)" = "$version" ] && exit 0
$SUDO mkdir -p "$win32_dir"
exec 9>/tmp/velox-libwine-i386.lock
flock 9
[ "$(cat "$marker" 2>/dev/null)" = "$version" ] && exit 0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch" # apt's download user writes here
log=$scratch/log
download() { (cd "$scratch" && $SUDO apt-get download -qq "libwine:i386=$version") >>"$log" 2>&1; }
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq >>"$log" 2>&1 || true
fi
if ! download; then
  $SUDO apt-get update -qq >>"$log" 2>&1 || true
  if ! download; then
    echo "error: could not download libwine:i386=$version, which holds the 32-bit Windows" >&2
    echo "libraries that wine64 needs to run the 32-bit programs and tests:" >&2
    sed 's/^/  /' "$log" >&2
    exit 1
  fi
fi
dpkg-deb -x "$scratch"/libwine_*_i386.deb "$scratch/root"
from=$(find "$scratch/root" -type d -name i386-windows | head -n 1)
if [ -z "$from" ] || [ ! -f "$from/kernel32.dll" ]; then
  echo "error: libwine:i386=$version holds no i386-windows library folder" >&2
  exit 1
fi
$SUDO cp -a "$from/." "$win32_dir/"
echo "$version" | $SUDO tee "$marker" >/dev/null
