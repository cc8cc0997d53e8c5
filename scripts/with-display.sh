#!/usr/bin/env bash
# with-display.sh COMMAND...: runs the command with DISPLAY set to a private Xvfb
# server that lives as long as the command.
set -u
# Xvfb picks a free display number itself (-displayfd) and writes it once it is
# ready: runs started side by side (two test lanes, other users' runs) never share
# a server, so one run's end cannot take another's display away.
# Servers are started one at a time: two Xvfb choosing at the same moment can both
# take the same number (the loser's lock looks stale while it is being written), and
# the one that then gives way takes its clients' connections with it.
number=$(mktemp)
exec 9>"${TMPDIR:-/tmp}/velox-xvfb-start.lock"
flock 9
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" 9>&- >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$number" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
flock -u 9
exec 9>&-
n=$(tr -d '[:space:]' <"$number")
rm -f "$number"
if [ -z "$n" ]; then
  echo "with-display.sh: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$n"
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
