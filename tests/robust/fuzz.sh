#!/usr/bin/env bash
# Fuzzes corla-ops, corla-regs or corla-asm with AFL++ on builds instrumented for
# coverage: a main instance on a plain build (about thirty times faster) and a
# second instance, sharing its findings, on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
#   fuzz.sh build SRCDIR WORKDIR         install afl++ if missing, build
#   fuzz.sh run SRCDIR WORKDIR ops|regs|asm SECONDS
#
# AFL++ runs the unchanged programs behind its fork server, one process per
# input, which suits programs that keep process-wide state and leave through
# _exit. Seeds are the fixture inputs (and, for corla-regs, the streams that
# corla-ops writes for the examples and pipe fixtures; for corla-asm, the
# allocated streams of the examples and the streams of its fixtures). The run
# fails on any crash (a signal or a sanitizer report) or hang (an input that
# exceeds the time-out and, run again alone, takes more than 20 seconds), and
# on any corpus entry that, run again, ends with a status other than 0 and
# 111 or writes to standard error; corla-asm may also end with 1, and then
# writes to standard error and nothing to standard output.
set -euo pipefail

mode=$1 src=$(cd "$2" && pwd) work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)

install_afl() {
  command -v afl-fuzz >/dev/null && command -v afl-clang-fast++ >/dev/null && return
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq afl++ >/dev/null
}

if [ "$mode" = build ]; then
  install_afl
  export AFL_QUIET=1
  for b in plain:OFF asan:ON; do
    cmake -S "$src" -B "$work/${b%:*}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=afl-clang-fast++ -DCORLA_SANITIZE=${b#*:} -DCORLA_TESTS=OFF >/dev/null
    cmake --build "$work/${b%:*}" -j"$(nproc)" --target corla-ops corla-regs corla-asm >/dev/null
  done
  exit 0
fi

prog=$4 seconds=$5
case $prog in
  ops|regs|asm) plain=$work/plain/corla-$prog asan=$work/asan/corla-$prog ;;
  *) echo "unknown program $prog"; exit 2 ;;
esac
[ -x "$plain" ] && [ -x "$asan" ] || { echo "no instrumented builds in $work: run fuzz.sh build first"; exit 2; }

export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=0
in=$work/$prog/in out=$work/$prog/out
rm -rf "$in" "$out"
mkdir -p "$in"

# Seeds: every non-empty fixture input of the program's kind; for corla-regs
# also the streams that corla-ops writes for the examples and pipe fixtures.
seed() { [ -s "$1" ] && cp "$1" "$in/$2"; return 0; }
if [ "$prog" = ops ]; then
  for f in "$src"/tests/fixtures/ops/*.in "$src"/tests/fixtures/pipe/*.in; do
    seed "$f" "$(basename "$(dirname "$f")")-$(basename "$f")"
  done
  for f in "$src"/examples/*.corla; do
    cat "$src/examples/x86-64.desc" "$f" > "$in/example-$(basename "$f" .corla)"
  done
elif [ "$prog" = asm ]; then
  for f in "$src"/tests/asm/fixtures/*.stream "$src"/tests/fixtures/regs/*.out; do
    seed "$f" "$(basename "$(dirname "$f")")-$(basename "$f")"
  done
  for f in "$src"/examples/*.corla "$src"/tests/asm/programs/*.corla; do
    cat "$src/examples/x86-64.desc" "$f" | "$work/plain/corla-ops" | "$work/plain/corla-regs" \
      > "$in/example-$(basename "$f" .corla)" || true
  done
else
  for f in "$src"/tests/fixtures/regs/*.in "$src"/tests/setview/*.in "$src"/tests/fixtures/ops/*.out; do
    seed "$f" "$(basename "$(dirname "$f")")-$(basename "$f")"
  done
  for f in "$src"/examples/*.corla; do
    cat "$src/examples/x86-64.desc" "$f" | "$work/plain/corla-ops" > "$in/example-$(basename "$f" .corla)" || true
  done
  for f in "$src"/tests/fixtures/pipe/*.in; do
    "$work/plain/corla-ops" < "$f" > "$in/pipe-$(basename "$f" .in)" || true
  done
fi

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1
export AFL_FAST_CAL=1 AFL_SKIP_CRASHES=0
# Time-outs in milliseconds: the sanitizer build runs about ten times slower.
fuzz() {
  afl-fuzz -i "$in" -o "$out" -V "$seconds" -m none -x "$src/tests/robust/$prog.dict" \
    "$@" > "$work/$prog/afl-$2.log" 2>&1 || { tail -30 "$work/$prog/afl-$2.log"; return 1; }
}
fuzz -M plain -t 2000 -- "$plain" &
main=$!
sleep 2
fail=0
fuzz -S asan -t 10000 -- "$asan" || fail=1
wait $main || fail=1

for instance in plain asan; do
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
    timeout 20 "$asan" < "$f" > /dev/null 2>&1 || status=$?
    if [ "$status" = 124 ]; then echo "hang: $f"; fail=1; else echo "time-out not repeated: $f"; fi
  done
done

# Every corpus entry again, outside the fuzzer, under the sanitizers: status
# 0 or 111, no standard error; or, for corla-asm, 1 with diagnostics and no
# output.
for f in "$out"/*/queue/id:*; do
  status=0
  timeout 20 "$asan" < "$f" > "$work/$prog/stdout" 2> "$work/$prog/stderr" || status=$?
  if [ "$prog" = asm ] && [ "$status" = 1 ] && [ -s "$work/$prog/stderr" ] && [ ! -s "$work/$prog/stdout" ]; then
    continue
  fi
  if { [ "$status" != 0 ] && [ "$status" != 111 ]; } || [ -s "$work/$prog/stderr" ]; then
    echo "$f: exit status $status"; head -5 "$work/$prog/stderr"
    fail=1
  fi
done
exit $fail
