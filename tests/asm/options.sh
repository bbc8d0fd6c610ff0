#!/usr/bin/env bash
# The command line of corla-asm: help and version, usage errors (status 2,
# nothing on standard output), and the options that take a file.
#   options.sh CORLA-ASM SRCDIR
set -u
asm=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
expect() {  # status, then the command
  local want=$1
  shift
  "$@" > "$tmp/out" 2> "$tmp/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "$*: exit status $got, expected $want"; cat "$tmp/err"; fail=1
  fi
  if [ "$want" = 2 ] && [ -s "$tmp/out" ]; then echo "$*: wrote on standard output"; fail=1; fi
  if [ "$want" = 2 ] && ! grep -q '^usage: corla-asm\|^corla-asm: ' "$tmp/err"; then
    echo "$*: no usage message"; fail=1
  fi
}
expect 0 "$asm" --help < /dev/null
grep -q -- '--line-map' "$tmp/out" || { echo "--help does not list --line-map"; fail=1; }
expect 0 "$asm" -h < /dev/null
expect 0 "$asm" --version < /dev/null
expect 2 "$asm" --bogus < /dev/null
expect 2 "$asm" --source < /dev/null
expect 2 "$asm" --line-map= < /dev/null
expect 2 "$asm" --source "$tmp/no-such-file" < /dev/null
printf '1\nx\n' > "$tmp/map"
expect 2 "$asm" --line-map "$tmp/map" < /dev/null
# --no-validate is accepted and changes nothing; an empty stream is an empty file.
expect 0 "$asm" --no-validate < /dev/null
[ -s "$tmp/out" ] && { echo "an empty stream gave output"; fail=1; }
exit $fail
