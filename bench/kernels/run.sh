#!/usr/bin/env bash
# Benchmark of the bundled kernels against portable C compiled with gcc -O2.
#   bench/kernels/run.sh [BUILDDIR]      (default build/release)
# Builds examples/chacha20.corla and examples/mul256.corla through corla-ops,
# corla-regs and corla-asm of BUILDDIR, times them against chacha20_ref.c and
# mul256_ref.c (bench.c), then counts for each function its instructions and
# stack accesses in the object code (count.py, from objdump) and the
# instructions one call executes (callgrind, when valgrind is installed).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/release}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for k in chacha20 mul256; do
  cat examples/x86-64.desc "examples/$k.corla" | "$bin/corla-ops" | "$bin/corla-regs" |
    "$bin/corla-asm" --source "examples/$k.corla" > "$tmp/$k.s"
  gcc -c "$tmp/$k.s" -o "$tmp/$k.o"
  gcc -O2 -c "bench/kernels/${k}_ref.c" -o "$tmp/${k}_ref.o"
done
gcc -O2 -Wall -Wextra -Werror bench/kernels/bench.c "$tmp"/*.o -o "$tmp/bench"
"$tmp/bench"

count() { python3 bench/kernels/count.py "$@"; }
echo "object code:"
count "$tmp/chacha20.o" chacha20_block
count "$tmp/chacha20_ref.o" chacha20_block_c
count "$tmp/mul256.o" mul256
count "$tmp/mul256_ref.o" mul256_c

if command -v valgrind > /dev/null; then
  echo "instructions executed per call (callgrind, 1000 calls each):"
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$tmp/bench" --count 1000 \
    > /dev/null 2>&1
  callgrind_annotate --threshold=100 "$tmp/cg" 2>/dev/null |
    sed -nE 's/^ *([0-9,]+) .*:((chacha20_block|mul256)(_c)?) \[.*/\2 \1/p' | tr -d , |
    awk '{ printf "%-18s %7.1f\n", $1, $2 / 1000 }'
fi
