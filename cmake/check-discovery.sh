#!/usr/bin/env bash
# check-discovery.sh PROGRAM...: fails, with a line per program, when ctest found no
# test in a test program: its listing failed (ctest's output shows the listing's
# error above the tests; a listing has 120 s) or named no test. A program without
# tests would otherwise only make the lane's count smaller.
set -u
failed=0
for program in "$@"; do
  listed="${program%.exe}[1]_tests.cmake"
  name=$(basename "$program")
  if [ ! -f "$program" ]; then
    echo "$name: no test discovered: the program was not built"
  elif [ ! -f "$listed" ] || [ ! "$listed" -nt "$program" ]; then
    echo "$name: no test discovered: its listing (--gtest_list_tests through cmake/wine-run.sh) failed; ctest printed why before the first test"
  elif ! grep -q '^add_test(' "$listed"; then
    echo "$name: no test discovered: its listing named no test"
  else
    echo "$name: $(grep -c '^add_test(' "$listed") tests discovered"
    continue
  fi
  failed=1
done
exit "$failed"
