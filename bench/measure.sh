#!/bin/sh
# Measures one commit from scratch: a clean export built Release (tests on, for
# corla-regs-literal), then the harness and the profiles, pinned to a few CPUs.
#
#   bench/measure.sh COMMIT OUTDIR [CPUS [RUN.PY ARGUMENTS...]]
#   e.g. bench/measure.sh HEAD /tmp/after 12-14
#
# Writes OUTDIR/run.md (bench/run.py --reps 3), OUTDIR/run.json, OUTDIR/profiles.md
# (bench/profile.py) and the logs of each step. The harness and the generator are
# those of this checkout, so that two commits are measured alike.
set -eu
[ $# -ge 2 ] || { echo "usage: bench/measure.sh COMMIT OUTDIR [CPUS]" >&2; exit 2; }
commit=$1
out=$2
cpus=${3:-12-14}
shift 2
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel)
src=$out/src
mkdir -p "$out"
rm -rf "$src"
mkdir -p "$src"
git -C "$root" archive "$commit" | tar -x -C "$src"
git -C "$root" rev-parse "$commit" > "$out/commit"
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCORLA_TESTS=ON \
    > "$out/cmake.log" 2>&1
cmake --build "$src/build" -j4 --target corla-ops corla-regs corla-regs-literal > "$out/build.log" 2>&1
status=0
taskset -c "$cpus" python3 "$here/run.py" --bin "$src/build" --reps 3 "$@" \
    --markdown "$out/run.md" --json "$out/run.json" > /dev/null 2> "$out/run.log" || status=$?
taskset -c "$cpus" python3 "$here/profile.py" --bin "$src/build" --markdown "$out/profiles.md" \
    > /dev/null 2> "$out/profile.log"
echo "$out/run.md (run.py status $status), $out/profiles.md"
echo "beside a5abe9c: python3 $here/run.py --compare $here/before-a5abe9c.json $out/run.json"
