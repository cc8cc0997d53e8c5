#!/usr/bin/env bash
# Folders for the search tests that Windows programs cannot make themselves:
# symbolic links back into the tree, and a chain of folders deeper than a path
# buffer holds. make-walk-fixture.sh FOLDER
set -eu
root=$1
rm -rf "$root"
mkdir -p "$root/loops/deep"
touch "$root/loops/deep/target.txt"
# Two links back to the top: a walk that followed them would never end.
ln -s .. "$root/loops/deep/up"
ln -s . "$root/loops/self"

# Each level adds 21 characters to the path; the test reads where it stands.
chain="$root/long"
for i in $(seq 1 12); do
  chain="$chain/level-$(printf %02d "$i")-xxxxxxxxxxx"
  mkdir -p "$chain"
  touch "$chain/at-$i.txt"
done
