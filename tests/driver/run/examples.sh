#!/usr/bin/env bash
# The examples compiled by corla -c, linked with the C harnesses of the
# assembly stage's tests (tests/asm/harness, one per routine, each comparing
# it with C on many inputs) and run: each example as an object of its own,
# the three as three routines of one file, and that file again with CRLF
# line endings and a comment on every line.
set -eu
corla=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
harness=$src/tests/asm/harness
runall() {  # object files per example: max sum cipher
  local i=0
  for name in max sum cipher; do
    i=$((i + 1))
    gcc -O1 -I "$harness" -o "$name" "$harness/$name.c" "$harness/checkcall.s" "${!i}"
    ./"$name"
  done
}
for name in max sum cipher; do "$corla" -c "$src/examples/$name.corla" -o "$name.o"; done
runall max.o sum.o cipher.o
cat "$src"/examples/{max,sum,cipher}.corla > three.corla
"$corla" -c three.corla
runall three.o three.o three.o
sed -e 's/$/   # a comment/' -e 's/$/\r/' three.corla > spelled.corla
"$corla" -c spelled.corla -o spelled.o
runall spelled.o spelled.o spelled.o
echo "9 runs passed, 0 failed"
