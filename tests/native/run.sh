#!/usr/bin/env bash
# Builds the launcher's JNI sequence natively and runs it against a real Java VM,
# one VM per process: run.sh BUILD_FOLDER [JDK_FOLDER]
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run.sh BUILD_FOLDER [JDK_FOLDER]}
jdk=${2:-/usr/lib/jvm/java-17-openjdk-amd64}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# A plain native build: nothing of the Windows cross build may leak in.
env -u CC -u CXX -u CMAKE_TOOLCHAIN_FILE cmake -S "$here" -B "$build" -G Ninja -DVELOX_JDK_DIR="$jdk" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

host=$build/client_host
jar=$build/client.jar
libjvm=$jdk/lib/server/libjvm.so
failures=0

# run_case NAME EXPECTED_EXIT_CODE EXPECTED_LINES HOST_ARGUMENTS...
# Compares the lines of the host, of the client and of the launcher's messages;
# the VM's own output is left out.
run_case() {
  local name=$1 code=$2 expected=$3
  shift 3
  local out=$build/$name.out
  timeout 120 "$host" "$libjvm" "$jar" "$@" >"$out" 2>"$build/$name.err" </dev/null
  local got=$?
  local lines
  lines=$(grep -E '^(client|host|MESSAGE)' "$out")
  if [ "$got" -eq "$code" ] && [ "$lines" == "$expected" ]; then
    echo "ok: $name"
  else
    echo "FAIL: $name (exit code $got, expected $code)"
    diff <(echo "$expected") <(echo "$lines") | sed 's/^/    /'
    sed 's/^/    stderr: /' "$build/$name.err" | head -20
    failures=$((failures + 1))
  fi
}

# The client gets exactly the channel, the extra words, the login id and the
# password; -Djava.compiler=NONE runs the VM interpreted, the class path is the
# archive, and the client itself ends the process.
run_case start-with-extras 42 "client: arg 0 = -channel:ch1
client: arg 1 = -a:1
client: arg 2 = -b:2
client: arg 3 = -lid:user1
client: arg 4 = -pswd:secret
client: java.class.path = $jar
client: swing.noxp = true
client: interpreted = true
host: started" com/example/SampleClient ch1 user1 secret -a:1 -b:2

run_case start-without-extras 42 "client: arg 0 = -channel:c
client: arg 1 = -lid:u
client: arg 2 = -pswd:p
client: java.class.path = $jar
client: swing.noxp = true
client: interpreted = true
host: started" com/example/SampleClient c u p

# Words are the host's text (UTF-8 here), never modified UTF-8: an overlong C0 8A
# must not reach the client as a line feed, nor C0 80 as a NUL.
run_case words-as-text 42 "client: arg 0 = -channel:\\u00C0\\u0160
client: arg 1 = -x:a\\uFFFD\\uFFFDb\\uFFFD\\uFFFDc
client: arg 2 = -lid:u
client: arg 3 = -pswd:p
client: java.class.path = $jar
client: swing.noxp = true
client: interpreted = true
host: started" com/example/SampleClient $'\xC3\x80\xC5\xA0' u p $'-x:a\xC0\x8Ab\xC0\x80c'

run_case class-not-on-class-path 0 "MESSAGE [Tessaly] Java VM was unable to find application class com/example/Missing.  Please check the classpath.
host: start failed" com/example/Missing ch1 user1 secret

run_case class-without-the-constructor 0 "MESSAGE [Tessaly] com/example/NoArrayConstructor: The application class has no such constructor which takes in an array of Strings.
host: start failed" com/example/NoArrayConstructor ch1 user1 secret

run_case constructor-throws 0 "MESSAGE [Tessaly] com/example/ThrowingClient: The Java VM failed to instantiate an application class.
host: start failed" com/example/ThrowingClient ch1 user1 secret

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all real-VM cases passed"
