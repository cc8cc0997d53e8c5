#!/usr/bin/env bash
# cmake/wine-run.sh, which runs every test program: a program that fails without
# printing anything is named on stderr with its exit code; every other run keeps
# its code and its output as the program gave them. Output read through one pipe,
# as ctest reads it: wine-run-test.sh PREFIX
set -u
run=$(cd "$(dirname "$0")/.." && pwd)/cmake/wine-run.sh
prefix=${1:?usage: wine-run-test.sh PREFIX}
failures=0

# case_of NAME EXPECTED_OUTPUT EXPECTED_CODE PROGRAM [ARGS...]
case_of() {
  local name=$1 expected=$2 code=$3
  shift 3
  local said want
  said=$("$run" "$prefix" "$@" 2>&1; echo "exit $?")
  said=$(printf '%s' "$said" | tr -d '\r')
  want=$(printf '%s\nexit %s' "$expected" "$code")
  if [ "$said" == "$want" ]; then
    echo "ok: $name"
  else
    echo "FAIL: $name"
    diff <(echo "$want") <(echo "$said") | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

case_of "a silent failure is named with its code" \
  "wine-run.sh: exit code 3 and no output from: cmd /c exit 3 (prefix $prefix)" 3 cmd /c exit 3
case_of "a failure that printed is left as it is" "said" 4 cmd /c "echo said& exit 4"
case_of "a run that ends well is left as it is" "fine" 0 cmd /c echo fine

# Output that goes to a file is not watched, and the code still comes back.
file=$prefix.wine-run-test.$$
"$run" "$prefix" cmd /c exit 5 >"$file" 2>&1
code=$?
if [ "$code" = 5 ] && ! [ -s "$file" ]; then
  echo "ok: a silent failure into a file keeps its code"
else
  echo "FAIL: a silent failure into a file: exit $code, output: $(cat "$file")"
  failures=$((failures + 1))
fi
rm -f "$file"

# A process the program leaves running (as Wine's desktop outlives the program that
# started it) does not hold the caller's output open: the caller reads its end
# while that process still runs.
marker=$prefix.wine-run-test.left.$$
batch=$prefix.wine-run-test.left.$$.bat
rm -f "$marker"
printf 'ping -n 6 127.0.0.1 >nul\r\necho left> "%s"\r\n' "$("$run" "$prefix" winepath -w "$marker" 2>/dev/null | tr -d '\r')" >"$batch"
win_batch=$("$run" "$prefix" winepath -w "$batch" 2>/dev/null | tr -d '\r')
said=$("$run" "$prefix" cmd /c start /b "$win_batch" "&" echo started 2>&1 | tr -d '\r')
if [ "$said" = started ] && ! [ -e "$marker" ]; then
  echo "ok: a process left running does not hold the output open"
else
  echo "FAIL: a process left running: said '$said', and it had $( [ -e "$marker" ] && echo ended || echo not ended)"
  failures=$((failures + 1))
fi
for _ in $(seq 1 100); do [ -e "$marker" ] && break; sleep 0.1; done
rm -f "$marker" "$batch"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
