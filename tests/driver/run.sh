#!/usr/bin/env bash
# Runs one driver fixture, from the source directory so that diagnostics name
# relative paths: tests/driver/NAME.corla is compiled with the bundled
# description and the options of NAME.args (default --emit=regs), into a
# fresh directory. Compares the exit status with NAME.status (0 when absent),
# standard error with NAME.err (description line numbers written N, since
# the description grows). After a failure the output directory must be empty: no output, no temporary.
# NAME.sed, if present, is applied to the bundled description first; an
# argument "-" in NAME.args reads the program from standard input. With
# CORLA_WRITE_FIXTURES set it writes NAME.err and NAME.status instead.
set -u
corla=$1 src=$2 name=$3
cd "$src" || exit 2
base=tests/driver/$name
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
desc=examples/x86-64.desc
if [ -f "$base.sed" ]; then
  sed -f "$base.sed" examples/x86-64.desc > "$tmp/$name.desc"
  desc=$tmp/$name.desc
fi
args=(--emit=regs)
[ -f "$base.args" ] && read -ra args < "$base.args"
mkdir "$tmp/out"
stdin=/dev/null program=$base.corla
for a in "${args[@]}"; do [ "$a" = - ] && stdin=$base.corla program=; done
timeout 60 "$corla" -m "$desc" "${args[@]}" $program -o "$tmp/out/result" \
  < "$stdin" > "$tmp/stdout" 2> "$tmp/stderr"
status=$?
want_status=0
[ -f "$base.status" ] && want_status=$(tr -d '[:space:]' < "$base.status")
sed -E -e "s|$tmp/||g" -e 's/(\.desc):[0-9]+:/\1:N:/g' "$tmp/stderr" > "$tmp/err"
if [ -n "${CORLA_WRITE_FIXTURES:-}" ]; then  # rewrite the expectations, to be read over
  cp "$tmp/err" "$base.err"
  if [ "$status" = 0 ]; then rm -f "$base.status"; else echo "$status" > "$base.status"; fi
  exit 0
fi
fail=0
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; fail=1
fi
if ! cmp -s "$tmp/err" "$base.err"; then
  echo "standard error differs from $base.err:"; diff -a "$base.err" "$tmp/err" | head -40; fail=1
fi
if [ "$status" != 0 ] && [ -n "$(ls -A "$tmp/out")" ]; then
  echo "files left behind after an error:"; ls -A "$tmp/out"; fail=1
fi
exit $fail
