#!/usr/bin/env bash
# assemble-medium.sh BUILD OUT [JVM_DLL [SETUP_BUILD]]: lays out an installation
# medium in OUT from the deliverables of BUILD (setup.exe from SETUP_BUILD when
# given): setup.exe with the sample setup.inf, lnvelox.exe,
# npvelox.dll, the sample client archive client.jar (compiled here with javac and
# jar), the notes, and the Java runtime's VM library under jre\bin\client when
# JVM_DLL is given (where no Java runtime exists, the test jvm.dll of
# tests/tools/testjvm: an unattended install of a medium that lacks a file its
# script lists fails with 1603, so the callers always give one). The programs and the library are signed (scripts/sign.sh: when
# the vendor's certificate is given), velox-medium writes the script's bytestocopy
# and checks the medium, and SHA256SUMS lists every file of the medium.
# velox-medium runs under wine64: VELOX_MEDIUM_TOOL names a 64-bit build of it
# (default: BUILD's own), run in the Wine prefix of its build tree.
# VELOX_RELEASE64 names the 64-bit release build (build/x64-release): its launcher
# and plug-in, for 64-bit Java runtimes and browsers, go into OUT\x64 beside the
# 32-bit ones, signed and listed in SHA256SUMS like them (setup.exe is 32-bit only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: assemble-medium.sh BUILD OUT [JVM_DLL]}
out=${2:?usage: assemble-medium.sh BUILD OUT [JVM_DLL]}
jvm=${3:-}
setup_build=${4:-$build}
jdk=${VELOX_JDK_DIR:-/usr/lib/jvm/java-17-openjdk-amd64}

rm -rf "$out"
mkdir -p "$out/jre/bin/client"
cp "$setup_build/installer/setup.exe" "$build/launcher/lnvelox.exe" "$build/plugin/npvelox.dll" "$out/"
cp "$root/samples/readme.txt" "$out/"

classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
"$jdk/bin/javac" -d "$classes" "$root/samples/client/velox/sample/Client.java"
"$jdk/bin/jar" cf "$out/client.jar" -C "$classes" .

if [ -n "$jvm" ]; then
  cp "$jvm" "$out/jre/bin/client/jvm.dll"
fi

programs=("$out/setup.exe" "$out/lnvelox.exe" "$out/npvelox.dll")
if [ -n "${VELOX_RELEASE64:-}" ]; then
  mkdir -p "$out/x64"
  cp "$VELOX_RELEASE64/launcher/lnvelox.exe" "$VELOX_RELEASE64/plugin/npvelox.dll" "$out/x64/"
  programs+=("$out/x64/lnvelox.exe" "$out/x64/npvelox.dll")
fi

# Signed before they are counted: the signature makes them larger.
bash "$root/scripts/sign.sh" "${programs[@]}"
cp "$root/samples/setup.inf" "$out/setup.inf"

tool=${VELOX_MEDIUM_TOOL:-$build/medium/velox-medium.exe}
tool_prefix=$(cd "$(dirname "$tool")/.." && pwd)/wineprefix
medium_tool() { # medium_tool COMMAND: runs velox-medium on the medium, output in $classes/tool.out
  "$root/cmake/wine-run.sh" "$tool_prefix" "$tool" "$1" "Z:$(cd "$out" && pwd | tr '/' '\\')" \
    >"$classes/tool.out" 2>&1 </dev/null
}
# Every file the script lists, once: the total the installer's progress bar counts.
medium_tool total || { cat "$classes/tool.out"; exit 1; }
echo "  bytestocopy=$(tr -d '\r' <"$classes/tool.out")"
check_rc=0
medium_tool check || check_rc=$?
tr -d '\r' <"$classes/tool.out" | sed 's/^/  /'
if [ "$check_rc" -ne 0 ]; then
  # A medium without the Java runtime fails on the lines that need it, and only those.
  if [ -n "$jvm" ] || [ "$check_rc" -ne 1 ] ||
    tr -d '\r' <"$classes/tool.out" | grep '^error:' | grep -v -e 'jre\\bin\\client' -e 'jvm\.dll' | grep -q .; then
    echo "the medium check failed"
    exit 1
  fi
  echo "  (expected here: this medium carries no Java runtime)"
fi

(cd "$out" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) \
  >"$classes/SHA256SUMS"
mv "$classes/SHA256SUMS" "$out/SHA256SUMS"
