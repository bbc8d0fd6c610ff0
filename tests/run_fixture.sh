#!/usr/bin/env bash
# Runs one program fixture: kind (ops, regs or pipe), input file (NAME.in, or
# NAME.parts naming the files that make the input: see fixture_input.sh), and
# the two programs. Requires NAME.note, one line saying what the fixture
# shows. Compares standard output byte for byte with NAME.out, the exit
# status with NAME.status (0 when absent), and requires an empty standard
# error.
set -u
kind=$1 input=$2 ops=$3 regs=$4
base=${input%.*}
note=$base.note
if [ ! -s "$note" ] || [ "$(wc -l < "$note")" != 1 ] || ! grep -q '[^[:space:]]' "$note"; then
  echo "$note must hold one line saying what the fixture shows"; exit 1
fi
want_status=0
[ -f "$base.status" ] && want_status=$(tr -d '[:space:]' < "$base.status")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash "$(dirname "$0")/fixture_input.sh" "$input" > "$tmp/in" || exit 1
case $kind in
  ops)  timeout 60 "$ops" < "$tmp/in" > "$tmp/out" 2> "$tmp/err"; status=$? ;;
  regs) timeout 60 "$regs" < "$tmp/in" > "$tmp/out" 2> "$tmp/err"; status=$? ;;
  pipe) timeout 60 bash -c 'set -o pipefail; "$1" < "$2" | "$3"' _ "$ops" "$tmp/in" "$regs" \
          > "$tmp/out" 2> "$tmp/err"; status=$? ;;
  *) echo "unknown fixture kind $kind"; exit 2 ;;
esac
fail=0
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; fail=1
fi
if ! cmp -s "$tmp/out" "$base.out"; then
  echo "output differs from $base.out:"; diff -a "$base.out" "$tmp/out" | head -40; fail=1
fi
if [ -s "$tmp/err" ]; then
  echo "standard error not empty:"; head -20 "$tmp/err"; fail=1
fi
exit $fail
