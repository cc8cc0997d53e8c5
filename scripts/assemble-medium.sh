#!/usr/bin/env bash
# assemble-medium.sh BUILD OUT [JVM_DLL [SETUP_BUILD]]: lays out an installation
# medium in OUT from the deliverables of BUILD (setup.exe from SETUP_BUILD when
# given): setup.exe with the sample setup.inf, lnvelox.exe,
# npvelox.dll, the sample client archive client.jar (compiled here with javac and
# jar), the notes, and the Java runtime's VM library under jre\bin\client when
# JVM_DLL is given. The script's bytestocopy is set to the medium's real total.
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

# Every file the script lists, once; the plug-in goes to each browser's folder,
# so the bar may pass 100% on a machine with several browsers.
total=$(find "$out" -type f ! -name setup.exe -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
sed "s/^bytestocopy=.*/bytestocopy=$total/" "$root/samples/setup.inf" >"$out/setup.inf"
