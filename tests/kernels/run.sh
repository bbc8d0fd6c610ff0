#!/usr/bin/env bash
# Assembles corla programs through the whole pipeline and runs them against C.
#   run.sh forms   SRCDIR OPS REGS ASM   the routines of the kernel-form fixtures
#                                        (tests/fixtures/pipe/x86-64-kernel-*.corla)
#                                        against the C models of forms_test.c
#   run.sh kernels SRCDIR OPS REGS ASM   examples/chacha20.corla and
#                                        examples/mul256.corla against OpenSSL and GMP
#   run.sh edges   SRCDIR OPS REGS ASM   the immediate ranges and flag offers of
#                                        edges.txt
# Each program goes through corla-ops, corla-regs and corla-asm on its own
# (one routine per program), is assembled by gcc and linked with the harness.
set -euo pipefail
mode=$1 src=$2 ops=$3 regs=$4 asm=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
assemble() { # program file -> object file in $tmp
  local program=$1 name
  name=$(basename "$program" .corla)
  cat "$src/examples/x86-64.desc" "$program" | "$ops" | "$regs" > "$tmp/$name.regs"
  if grep -q '^error' "$tmp/$name.regs"; then
    echo "$program: the allocated stream has error lines:"; grep '^error' "$tmp/$name.regs"
    exit 1
  fi
  "$asm" --source "$program" < "$tmp/$name.regs" > "$tmp/$name.s"
  gcc -c "$tmp/$name.s" -o "$tmp/$name.o"
  objects+=("$tmp/$name.o")
}
objects=()
case $mode in
  forms)
    for program in "$src"/tests/fixtures/pipe/x86-64-kernel-*.corla; do assemble "$program"; done
    gcc -O2 -Wall -Wextra -Werror "$src/tests/kernels/forms_test.c" "${objects[@]}" -o "$tmp/test"
    ;;
  kernels)
    assemble "$src/examples/chacha20.corla"
    assemble "$src/examples/mul256.corla"
    gcc -O2 -Wall -Wextra -Werror "$src/tests/kernels/kernels_test.c" "${objects[@]}" \
        -lcrypto -lgmp -o "$tmp/test"
    ;;
  edges)
    fail=0
    while read -r want line; do
      case $want in accept|refuse|undefined|unknown) ;; *) continue ;; esac
      printf '%s\n' 'enter f' 'int64 p' 'int64 a' 'int64 b' 'int64 h' 'int64 l' 'stack64 s' \
        'input p' 'input b' \
        'a = 0' 's = a' "$line" 'mem64[p + 0] = a' 'a = s' 'mem64[p + 8] = a' 'leave' > "$tmp/r.corla"
      cat "$src/examples/x86-64.desc" "$tmp/r.corla" | "$ops" > "$tmp/r.ops"
      if [ "$want" = unknown ]; then
        if ! grep -qxF "error:unknown instruction:$line" "$tmp/r.ops"; then
          echo "matched: $line"; fail=1
        fi
        continue
      fi
      "$regs" < "$tmp/r.ops" > "$tmp/r.regs"
      status=0
      "$asm" < "$tmp/r.regs" > "$tmp/r.s" 2> "$tmp/r.err" || status=$?
      if [ "$want" = accept ]; then
        if [ $status != 0 ] || ! gcc -c "$tmp/r.s" -o "$tmp/r.o"; then
          echo "not accepted: $line"; cat "$tmp/r.err"; fail=1
        fi
      else
        [ "$want" = refuse ] && why='outside the range' || why='is not set reliably'
        if [ $status != 1 ] || [ -s "$tmp/r.s" ] || ! grep -q "$why" "$tmp/r.err"; then
          echo "not refused: $line (exit $status)"; cat "$tmp/r.err"; fail=1
        fi
      fi
    done < "$src/tests/kernels/edges.txt"
    exit $fail
    ;;
  *) echo "usage: $0 forms|kernels|edges SRCDIR OPS REGS ASM" >&2; exit 2 ;;
esac
"$tmp/test"
