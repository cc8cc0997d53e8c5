#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the main job need, and
# sets up the 32-bit Wine that runs the 32-bit programs (scripts/wine32-setup.sh).
# Safe to run again: it does nothing when all of it is present.
set -euo pipefail
cd "$(dirname "$0")/.."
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
$SUDO bash scripts/wine32-setup.sh
