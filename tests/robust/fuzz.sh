#!/usr/bin/env bash
# Fuzzes corla-ops, corla-regs or corla-asm with AFL++ in persistent mode, on
# the in-process runners (tests/persist/runner.cpp) built for coverage: main
# and secondary instances on a plain build and instances, sharing their
# findings, on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz.sh build SRCDIR WORKDIR         build both
#   fuzz.sh run SRCDIR WORKDIR ops|regs|asm SECONDS
#
# FUZZ_PLAIN and FUZZ_ASAN give the number of instances of each build (1 and
# 1 by default), FUZZ_JOBS the parallel jobs of the build (4). The secondary
# plain instances (plain2 and on) use the structured mutator
# (tests/robust/mutator.cpp) beside AFL++'s own mutations, the main instance
# the dictionary alone: in runs of three minutes the mutator alone found fewer
# paths than the dictionary, and the two together reach streams that neither
# reaches by itself. FUZZ_MUTATOR=0 leaves the mutator out; FUZZ_NAME names
# the directory of the run under WORKDIR/PROG (out by default). Inputs stay
# within FUZZ_MAXLEN bytes (32768), and so do the seeds taken: a longer one
# (a stream of a thousand variables) would slow every run that starts from it
# and add nothing the fixtures do not test.
#
# AFL++ (afl-fuzz, afl-clang-fast++) must be installed: ./build.sh installs
# it with the rest of what the tests need.
#
# Each runner runs input after input in one process and resets the program
# between them (the reset test of tests/persist checks that a run there is a
# fresh process's run). Seeds are the fixture inputs (and, for corla-regs,
# the streams that corla-ops writes for the examples and pipe fixtures; for
# corla-asm, the allocated streams of the examples and the streams of its
# fixtures). The run fails on any crash (a signal or a sanitizer report) or
# hang (an input that exceeds the time-out and, run again alone, takes more
# than 20 seconds), and on any corpus entry that, run again by the program
# itself in a process of its own under the sanitizers, ends with a status
# other than 0 and 111 or writes to standard error; corla-asm may also end
# with 1, and then writes to standard error and nothing to standard output.
set -euo pipefail

mode=$1 src=$(cd "$2" && pwd) work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in afl-fuzz afl-clang-fast++; do
  command -v $tool >/dev/null || {
    echo "$tool not found: install AFL++ first (./build.sh does, Debian package afl++)"; exit 2; }
done

if [ "$mode" = build ]; then
  export AFL_QUIET=1
  for b in plain:OFF asan:ON; do
    cmake -S "$src" -B "$work/${b%:*}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=afl-clang-fast++ -DCORLA_SANITIZE=${b#*:} -DCORLA_TESTS=OFF \
      -DCORLA_RUNNERS=ON >/dev/null
    cmake --build "$work/${b%:*}" -j"${FUZZ_JOBS:-4}" --target corla-ops corla-regs corla-asm \
      corla-ops-runner corla-regs-runner corla-asm-runner >/dev/null
  done
  exit 0
fi

prog=$4 seconds=$5
case $prog in
  ops|regs|asm)
    plain=$work/plain/corla-$prog-runner asan=$work/asan/corla-$prog-runner
    asanprog=$work/asan/corla-$prog ;;
  *) echo "unknown program $prog"; exit 2 ;;
esac
[ -x "$plain" ] && [ -x "$asan" ] && [ -x "$asanprog" ] ||
  { echo "no instrumented builds in $work: run fuzz.sh build first"; exit 2; }
nplain=${FUZZ_PLAIN:-1} nasan=${FUZZ_ASAN:-1}

export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=0
name=${FUZZ_NAME:-out}
in=$work/$prog/in-$name out=$work/$prog/$name
rm -rf "$in" "$out"
mkdir -p "$in"

# Seeds: every non-empty fixture input of the program's kind, built as the
# fixture runner builds it; for corla-regs also the streams that corla-ops
# writes for the examples and pipe fixtures.
shopt -s nullglob
input() { bash "$src/tests/fixture_input.sh" "$1"; }
seed() {
  local to
  to=$in/$(basename "$(dirname "$1")")-$(basename "$1")
  input "$1" > "$to"
  [ -s "$to" ] || rm "$to"
}
if [ "$prog" = ops ]; then
  for f in "$src"/tests/fixtures/{ops,pipe}/*.{in,parts}; do
    seed "$f"
  done
  for f in "$src"/examples/*.corla; do
    cat "$src/examples/x86-64.desc" "$f" > "$in/example-$(basename "$f" .corla)"
  done
elif [ "$prog" = asm ]; then
  for f in "$src"/tests/asm/fixtures/*.stream "$src"/tests/fixtures/regs/*.out; do
    if [ -s "$f" ]; then cp "$f" "$in/$(basename "$(dirname "$f")")-$(basename "$f")"; fi
  done
  for f in "$src"/examples/*.corla "$src"/tests/asm/programs/*.corla; do
    cat "$src/examples/x86-64.desc" "$f" | "$work/plain/corla-ops" | "$work/plain/corla-regs" \
      > "$in/example-$(basename "$f" .corla)" || true
  done
else
  for f in "$src"/tests/fixtures/regs/*.{in,parts} "$src"/tests/setview/*.{in,parts}; do
    seed "$f"
  done
  for f in "$src"/tests/fixtures/ops/*.out; do
    if [ -s "$f" ]; then cp "$f" "$in/ops-$(basename "$f")"; fi
  done
  for f in "$src"/examples/*.corla; do
    cat "$src/examples/x86-64.desc" "$f" | "$work/plain/corla-ops" > "$in/example-$(basename "$f" .corla)" || true
  done
  for f in "$src"/tests/fixtures/pipe/*.{in,parts}; do
    input "$f" | "$work/plain/corla-ops" > "$in/pipe-$(basename "${f%.*}")" || true
  done
fi

maxlen=${FUZZ_MAXLEN:-32768}
find "$in" -type f -size +"$maxlen"c -delete
export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1
export AFL_FAST_CAL=1 AFL_SKIP_CRASHES=0
mutator=
if [ "${FUZZ_MUTATOR:-1}" != 0 ]; then
  mutator=$work/mutator-$prog.so
  c++ -std=c++20 -O2 -shared -fPIC -Wall -Wextra -Werror -DCORLA_MUTATOR_${prog^^} \
    -o "$mutator" "$src/tests/robust/mutator.cpp"
fi
# Time-outs in milliseconds: the sanitizer build runs about ten times slower.
fuzz() {
  local log=$work/$prog/afl-$name-$2.log
  if [ -n "$mutator" ] && [ "${2#plain}" != "$2" ] && [ "$2" != plain ]; then
    AFL_CUSTOM_MUTATOR_LIBRARY=$mutator afl-fuzz -i "$in" -o "$out" -V "$seconds" -m none -G "$maxlen" \
      -x "$src/tests/robust/$prog.dict" "$@" > "$log" 2>&1 || { tail -30 "$log"; return 1; }
  else
    afl-fuzz -i "$in" -o "$out" -V "$seconds" -m none -G "$maxlen" \
      -x "$src/tests/robust/$prog.dict" "$@" > "$log" 2>&1 || { tail -30 "$log"; return 1; }
  fi
}
pids=()
fuzz -M plain -t 2000 -- "$plain" &
pids+=($!)
sleep 2
for ((k = 2; k <= nplain; k++)); do
  fuzz -S plain$k -t 2000 -- "$plain" &
  pids+=($!)
done
for ((k = 1; k <= nasan; k++)); do
  fuzz -S asan$k -t 10000 -- "$asan" &
  pids+=($!)
done
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done

instances=(plain)
for ((k = 2; k <= nplain; k++)); do instances+=(plain$k); done
for ((k = 1; k <= nasan; k++)); do instances+=(asan$k); done
for instance in "${instances[@]}"; do
  stats=$out/$instance/fuzzer_stats
  stat() { sed -n "s/^$1 *: *//p" "$stats"; }
  echo "corla-$prog ($instance): $(stat run_time) s, $(stat execs_done) executions," \
    "$(stat corpus_count) paths, $(stat saved_crashes) crashes, $(stat saved_hangs) hangs," \
    "edges $(stat edges_found)/$(stat total_edges)"
  for f in "$out/$instance"/crashes/id:*; do
    [ -e "$f" ] || continue
    echo "crash: $f"; fail=1
  done
  # A time-out can come from a machine busy with other work: a hang counts
  # when the input, run again alone, does not end within 20 seconds.
  for f in "$out/$instance"/hangs/id:*; do
    [ -e "$f" ] || continue
    status=0
    timeout 20 "$asanprog" < "$f" > /dev/null 2>&1 || status=$?
    if [ "$status" = 124 ]; then echo "hang: $f"; fail=1; else echo "time-out not repeated: $f"; fi
  done
done

# Every corpus entry again, outside the fuzzer, under the sanitizers, by the
# program itself in a process of its own: it ends as its contract says.
python3 "$src/tests/robust/replay.py" --timeout 20 --jobs "$((nplain + nasan))" "$prog" \
  "$asanprog" "$out"/*/queue > "$work/$prog/recheck-$name.log" ||
  { tail -n +2 "$work/$prog/recheck-$name.log" | head -60; fail=1; }
exit $fail
