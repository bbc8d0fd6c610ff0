#!/usr/bin/env python3
"""Benchmark harness for the corla pipeline.

For every shape and size it generates the workload (bench/gen.py), checks that
corla-ops and corla-regs write no error lines for it and that llc accepts the
IR, then times, alternating within each repetition:

  pipeline  corla-ops < prog.corla | corla-regs > out
  llc -O0   llc -O0 prog.ll -o out.s
  llc -O2   llc -O2 prog.ll -o out.s
  cat       cat prog.corla > out          (the I/O floor)

It prints the median wall times, the ratio of the pipeline to each peer, the
growth t(100k)/t(10k) of every command and the peak memory (maximum resident
set, as /usr/bin/time -f %M reports it). A command that runs
past --timeout is killed and reported as "timeout"; it is then not tried at
the larger sizes of that shape.

Needs: python3 (standard library), llc (LLVM), GNU time, a release build of corla-ops
and corla-regs (--bin, default build/release: cmake --preset release &&
cmake --build --preset release). It installs nothing.

  bench/run.py [--shapes straight,loops,branchy,wide] [--sizes 1000,10000,100000]
               [--variants plain,unassigned] [--reps 5] [--timeout 120]
               [--bin DIR] [--llc PATH] [--seed 1] [--markdown FILE]
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SHAPES = ("straight", "loops", "branchy", "wide")
COMMANDS = ("pipeline", "llc -O0", "llc -O2", "cat")
GIB = 1 << 30
TIME = "/usr/bin/time"


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def run_procs(argvs, stdin_path, stdout_path, timeout, memdir):
    """Runs argvs as one pipeline, each command under /usr/bin/time for its
    peak memory. Returns (status, seconds, [maxrss bytes], [exit codes]);
    status is "ok", "timeout" or "failed"."""
    fin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    fout = open(stdout_path, "wb")
    memfiles = [os.path.join(memdir, "mem%d" % i) for i in range(len(argvs))]
    for m in memfiles:
        if os.path.exists(m):
            os.unlink(m)
    procs = []
    t0 = time.perf_counter()
    try:
        prev = fin
        for i, argv in enumerate(argvs):
            last = i == len(argvs) - 1
            # Each command in a process group of its own, so that a timeout
            # ends the command and not only /usr/bin/time.
            p = subprocess.Popen([TIME, "-f", "%M", "-o", memfiles[i]] + argv, stdin=prev,
                                 stdout=fout if last else subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
            if i > 0:
                prev.close()  # the pipe's read end belongs to p now
            prev = p.stdout
            procs.append(p)
        fds = {os.pidfd_open(p.pid): p for p in procs}
        poller = select.poll()
        for fd in fds:
            poller.register(fd, select.POLLIN)
        left = set(fds)
        deadline = t0 + timeout
        end = None
        codes = {}
        while left:
            wait = deadline - time.perf_counter()
            if wait <= 0:
                break
            for fd, _ in poller.poll(int(wait * 1000) + 1):
                if fd in left:
                    p = fds[fd]
                    _, status = os.waitpid(p.pid, 0)
                    p.returncode = os.waitstatus_to_exitcode(status)
                    codes[p.pid] = p.returncode
                    left.discard(fd)
                    poller.unregister(fd)
            end = time.perf_counter()
        timed_out = bool(left)
        for fd in left:
            pid = fds[fd].pid
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            fds[fd].returncode = -9
            codes[pid] = -9
        for fd in fds:
            os.close(fd)
    finally:
        fout.close()
        if stdin_path:
            fin.close()
    mem = []
    for m in memfiles:
        try:
            with open(m) as f:
                mem.append(int(f.read().split()[-1]) * 1024)
        except (OSError, ValueError, IndexError):
            mem.append(0)
    rcs = [codes[p.pid] for p in procs]
    if timed_out:
        return "timeout", timeout, mem, rcs
    return ("ok" if all(c == 0 for c in rcs) else "failed"), end - t0, mem, rcs


EQUIV_ARGS = (0x0123456789ABCDEF, 0xFEDCBA9876543210, 7, 1 << 63, 12345)


def equivalent(gen, ll, unassigned, lli, work):
    """Interprets the source and runs the IR under lli on the same inputs;
    returns None when both give the same value, else what differs."""
    args = EQUIV_ARGS if unassigned else EQUIV_ARGS[:4]
    want = subprocess.run(gen + ["--run", ",".join(map(str, args))], check=True,
                          capture_output=True, text=True).stdout.strip()
    main = os.path.join(work, "main.ll")
    with open(ll) as f, open(main, "w") as g:
        g.write(f.read())
        g.write('@fmt = private constant [6 x i8] c"%%llu\\0A\\00"\n'
                'declare i32 @printf(i8*, ...)\n'
                'define i32 @main() {\n'
                '  %%r = call i64 @f(%s)\n'
                '  %%p = getelementptr [6 x i8], [6 x i8]* @fmt, i64 0, i64 0\n'
                '  call i32 (i8*, ...) @printf(i8* %%p, i64 %%r)\n'
                '  ret i32 0\n}\n' % ", ".join("i64 %d" % x for x in args))
    got = subprocess.run([lli, main], capture_output=True, text=True)
    if got.returncode != 0 or got.stdout.strip() != want:
        return "source gives %s, IR gives %r (lli status %d)" % (want, got.stdout.strip(), got.returncode)
    return None


def error_lines(path, limit=3):
    n = 0
    first = []
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b"error:"):
                n += 1
                if len(first) < limit:
                    first.append(line.decode("utf-8", "replace").rstrip("\n"))
    return n, first


def fmt_time(r):
    if r is None:
        return "-"
    if r["status"] == "timeout" and r["times"]:
        return "timeout (after %d runs, median %.4f)" % (len(r["times"]), statistics.median(r["times"]))
    if r["status"] != "ok":
        return r["status"]
    return "%.4f" % r["median"]


def fmt_ratio(a, b):
    if a is None or b is None or a["status"] != "ok" or b["status"] != "ok" or b["median"] <= 0:
        return "-"
    return "%.2f" % (a["median"] / b["median"])


def fmt_mem(n):
    return "-" if not n else "%.1f" % (n / (1 << 20))


def main():
    p = argparse.ArgumentParser(description="corla pipeline benchmark")
    p.add_argument("--shapes", default=",".join(SHAPES))
    p.add_argument("--sizes", default="1000,10000,100000")
    p.add_argument("--variants", default="plain,unassigned",
                   help="plain, and/or unassigned (one variable read but never assigned)")
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--timeout", type=float, default=120.0, help="seconds per run of one command")
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "release"),
                   help="directory holding corla-ops and corla-regs")
    p.add_argument("--llc", default="/usr/bin/llc")
    p.add_argument("--seed", default="1")
    p.add_argument("--markdown", help="also write the report to this file")
    p.add_argument("--keep", help="keep the generated files in this directory")
    p.add_argument("--equiv", action="store_true",
                   help="check at sizes up to 10000 that the source and the IR compute the same "
                        "value (interpreter in gen.py against lli)")
    p.add_argument("--lli", default="/usr/lib/llvm-14/bin/lli")
    a = p.parse_args()

    shapes = [s for s in a.shapes.split(",") if s]
    sizes = [int(s) for s in a.sizes.split(",") if s]
    variants = [v for v in a.variants.split(",") if v]
    for s in shapes:
        if s not in SHAPES:
            p.error("unknown shape %s" % s)
    for v in variants:
        if v not in ("plain", "unassigned"):
            p.error("unknown variant %s" % v)
    ops = os.path.join(a.bin, "corla-ops")
    regs = os.path.join(a.bin, "corla-regs")
    missing = [x for x in (ops, regs, a.llc, TIME) if not os.access(x, os.X_OK)]
    if missing:
        log("run.py: missing %s" % ", ".join(missing))
        log("  corla-ops, corla-regs: cmake --preset release && cmake --build --preset release, or --bin DIR")
        log("  llc: apt-get install llvm (or --llc PATH); /usr/bin/time: apt-get install time")
        return 2
    cat = shutil.which("cat")

    work = a.keep or tempfile.mkdtemp(prefix="corla-bench-")
    os.makedirs(work, exist_ok=True)
    results = {}   # (variant, shape, size, command) -> dict
    problems = []
    try:
        for variant in variants:
            for shape in shapes:
                given_up = set()
                for size in sizes:
                    name = "%s-%d%s" % (shape, size, "-u" if variant == "unassigned" else "")
                    src = os.path.join(work, name + ".corla")
                    ll = os.path.join(work, name + ".ll")
                    gen = [sys.executable, os.path.join(HERE, "gen.py"), shape, str(size),
                           "--seed", a.seed, "--corla", src, "--ll", ll]
                    if variant == "unassigned":
                        gen.append("--unassigned")
                    subprocess.run(gen, check=True)
                    if a.equiv and size <= 10000:
                        e = equivalent(gen, ll, variant == "unassigned", a.lli, work)
                        if e:
                            problems.append("%s: %s" % (name, e))

                    # corla-ops alone: every line must be accepted.
                    st, _, _, _ = run_procs([[ops]], src, os.path.join(work, "check.ops"), a.timeout, work)
                    n, first = error_lines(os.path.join(work, "check.ops"))
                    if st != "ok" or n:
                        problems.append("%s: corla-ops %s, %d error lines %s" % (name, st, n, first))

                    cmds = {
                        "pipeline": ([[ops], [regs]], src, os.path.join(work, "out.regs")),
                        "llc -O0": ([[a.llc, "-O0", ll, "-o", os.path.join(work, "out0.s")]], None,
                                    os.path.join(work, "llc0.log")),
                        "llc -O2": ([[a.llc, "-O2", ll, "-o", os.path.join(work, "out2.s")]], None,
                                    os.path.join(work, "llc2.log")),
                        "cat": ([[cat]], src, os.path.join(work, "out.cat")),
                    }
                    times = {c: [] for c in COMMANDS}
                    mem = {c: None for c in COMMANDS}
                    status = {c: "ok" for c in COMMANDS}
                    active = [c for c in COMMANDS if c not in given_up]
                    for c in COMMANDS:
                        if c in given_up:
                            status[c] = "skipped"
                    for rep in range(a.reps):
                        order = active[rep % len(active):] + active[:rep % len(active)] if active else []
                        for c in order:
                            if status[c] != "ok":
                                continue
                            argvs, stdin, stdout = cmds[c]
                            st, secs, rss, rcs = run_procs(argvs, stdin, stdout, a.timeout, work)
                            m = mem[c] or [0] * len(rss)
                            mem[c] = [max(x, y) for x, y in zip(m, rss)]
                            if st != "ok":
                                status[c] = st
                                if st == "timeout":
                                    given_up.add(c)
                                else:
                                    problems.append("%s: %s exit codes %s" % (name, c, rcs))
                                continue
                            times[c].append(secs)
                            if rep == 0 and c == "pipeline":
                                n, first = error_lines(stdout)
                                if n:
                                    problems.append("%s: pipeline wrote %d error lines %s"
                                                    % (name, n, first))
                        log("%s rep %d: %s" % (name, rep + 1, "  ".join(
                            "%s %s" % (c, ("%.3f" % times[c][-1]) if status[c] == "ok" and times[c]
                                       else status[c]) for c in COMMANDS)))
                    for c in COMMANDS:
                        r = {"status": status[c], "mem": mem[c], "times": times[c]}
                        if status[c] == "ok" and times[c]:
                            r["median"] = statistics.median(times[c])
                        elif status[c] == "ok":
                            r["status"] = "-"
                        results[(variant, shape, size, c)] = r
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)

    report = make_report(results, variants, shapes, sizes, problems, a)
    print(report)
    if a.markdown:
        with open(a.markdown, "w") as f:
            f.write(report + "\n")
    return 1 if problems else 0


def make_report(results, variants, shapes, sizes, problems, a):
    out = []
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    llc = subprocess.run([a.llc, "--version"], capture_output=True, text=True).stdout
    llc = next((l.strip() for l in llc.splitlines() if "version" in l), "?")
    out.append("Machine: %s, %d cores; %s; binaries from %s." % (cpu, os.cpu_count(), llc, a.bin))
    out.append("Repetitions %d, timeout %g s, seed %s. Times are median wall seconds; "
               "memory is peak resident MiB (pipeline: corla-ops + corla-regs)." % (a.reps, a.timeout, a.seed))
    for variant in variants:
        out.append("")
        out.append("### %s" % ("Plain programs" if variant == "plain"
                               else "With one variable read but never assigned"))
        out.append("")
        out.append("| shape | lines | pipeline | llc -O0 | llc -O2 | cat | pipe/O0 | pipe/O2 | pipe/cat "
                   "| mem pipe | mem O0 | mem O2 |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for shape in shapes:
            for size in sizes:
                r = {c: results.get((variant, shape, size, c)) for c in COMMANDS}
                if r["pipeline"] is None:
                    continue
                pm = r["pipeline"]["mem"]
                memp = "-" if not pm or not all(pm) else "%s+%s" % (fmt_mem(pm[0]), fmt_mem(pm[1]))
                out.append("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    shape, size, fmt_time(r["pipeline"]), fmt_time(r["llc -O0"]), fmt_time(r["llc -O2"]),
                    fmt_time(r["cat"]), fmt_ratio(r["pipeline"], r["llc -O0"]),
                    fmt_ratio(r["pipeline"], r["llc -O2"]), fmt_ratio(r["pipeline"], r["cat"]), memp,
                    fmt_mem((r["llc -O0"]["mem"] or [None])[0]), fmt_mem((r["llc -O2"]["mem"] or [None])[0])))
        if 10000 in sizes and 100000 in sizes:
            out.append("")
            out.append("Growth t(100k)/t(10k):")
            out.append("")
            out.append("| shape | pipeline | llc -O0 | llc -O2 | cat |")
            out.append("|---|---:|---:|---:|---:|")
            for shape in shapes:
                row = [fmt_ratio(results.get((variant, shape, 100000, c)),
                                 results.get((variant, shape, 10000, c))) for c in COMMANDS]
                out.append("| %s | %s |" % (shape, " | ".join(row)))
        if variant == "plain":
            out.append("")
            out.append("Targets (plain programs):")
            out.append("")
            out += targets(results, shapes, sizes)
    out.append("")
    if problems:
        out.append("Problems:")
        out += ["- " + x for x in problems]
    else:
        out.append("Checks: corla-ops and corla-regs wrote no error lines and exited 0 for every program "
                   "that finished; llc accepted every .ll.")
    return "\n".join(out)


def targets(results, shapes, sizes):
    out = []
    for shape in shapes:
        for size in sizes:
            pipe = results.get(("plain", shape, size, "pipeline"))
            o0 = results.get(("plain", shape, size, "llc -O0"))
            if pipe is None:
                continue
            if pipe["status"] != "ok" or o0 is None or o0["status"] != "ok":
                out.append("- %s %d: pipeline %s: ratio to llc -O0 not measured" % (shape, size, pipe["status"]))
                continue
            ratio = pipe["median"] / o0["median"]
            need = 0.5 if size >= 100000 else 1.0
            ok = ratio <= need if size >= 100000 else ratio < need
            line = "- %s %d: pipe/O0 %.2f (%s %s): %s" % (
                shape, size, ratio, "<=" if size >= 100000 else "<", need, "met" if ok else "NOT met")
            if size >= 100000 and pipe["mem"]:
                total = sum(pipe["mem"])
                line += "; memory %.1f MiB (< 1 GiB): %s" % (total / (1 << 20), "met" if total < GIB else "NOT met")
            out.append(line)
        a = results.get(("plain", shape, 100000, "pipeline"))
        b = results.get(("plain", shape, 10000, "pipeline"))
        if a and b:
            if a["status"] == "ok" and b["status"] == "ok":
                g = a["median"] / b["median"]
                out.append("- %s growth t(100k)/t(10k) %.1f (<= 12): %s" % (shape, g, "met" if g <= 12 else "NOT met"))
            else:
                out.append("- %s growth: not measured (pipeline %s at 100k)" % (shape, a["status"]))
    return out


if __name__ == "__main__":
    sys.exit(main())
