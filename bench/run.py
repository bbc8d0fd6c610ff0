#!/usr/bin/env python3
"""Benchmark harness for the corla pipeline.

One run gives every figure of the speed targets. For every shape and size it
generates the workload (bench/gen.py), checks that corla-ops and corla-regs
write no error lines for it and exit 0, and then times, alternating the
commands within each repetition:

  pipe      corla-ops < prog.corla | corla-regs > out
  ops       corla-ops < prog.corla > prog.ops
  regs      corla-regs < prog.ops > out        (prog.ops is its input stream)
  llc -O0   llc -O0 prog.ll -o out.s
  llc -O2   llc -O2 prog.ll -o out.s            (only up to --o2-max lines)
  qbe       qbe prog.ssa > out.s                (only when qbe is on PATH)
  cat       cat prog.corla > out                (the I/O floor)

Times are wall seconds, the least of the repetitions (--stat median for the
median); a command whose first run takes longer than --once seconds is not
repeated. Peak memory is the maximum resident set that /usr/bin/time -f %M
reports, the largest over the runs. Each command runs under an address-space
limit (--mem-limit), so a shape that needs too much memory ends (corla-regs
exits 111) instead of pressing the machine.

A command that runs past --timeout is killed and reported as "timeout"; it is
then not tried at the larger sizes of that shape, nor where its time at the
previous size, scaled by the size ratio, already passes the time-out.

Once per row, corla-regs-literal (the literal engine, built with the tests)
allocates the same stream; its output must equal corla-regs's byte for byte.

The report ends with the targets, each met or not: at 100,000 lines the pipe
within 50x cat and 0.2x llc -O0; corla-regs's peak RSS at most 10x its input
stream (from 100,000 lines, and from 10,000 for the cliff shapes); growth of
the pipe t(1M)/t(100k) at most 10.5; the cliff shapes (deadstores, manylive,
manysyntax) under 1 s at 10,000 lines, growing no faster than n log n (13.3
from 1,000 to 10,000 lines, 12.5 from 10,000 to 100,000); output identical to
the literal engine.

Needs: python3 (standard library), llc (LLVM), GNU time, a release build of
corla-ops and corla-regs (--bin, default build/release), and for the literal
check a build with the tests on (--literal, default BIN/tests/corla-regs-literal).
It installs nothing. The machine is shared: pin the run, for example

  taskset -c 12-14 bench/run.py --bin DIR --reps 3 --markdown out.md

  bench/run.py [--shapes straight,...] [--sizes 1000,10000,100000,1000000]
               [--cliff-sizes 1000,10000,100000] [--reps 3] [--timeout 60]
               [--bin DIR] [--literal PATH] [--llc PATH] [--seed 1]
               [--markdown FILE] [--json FILE] [--variants plain,unassigned]
  bench/run.py --from-json FILE            the report of a saved run, again
  bench/run.py --compare BEFORE AFTER      two saved runs side by side
"""

import argparse
import json
import math
import os
import resource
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
MAIN_SHAPES = ("straight", "loops", "branchy", "wide", "deep")
CLIFF_SHAPES = ("deadstores", "manylive", "manysyntax")
# The cost of manysyntax lies in its machine description, which the IR lacks.
NO_PEERS = ("manysyntax",)
COMMANDS = ("pipe", "ops", "regs", "llc -O0", "llc -O2", "qbe", "cat")
TIME = "/usr/bin/time"

# Bounds of the targets.
PIPE_CAT = 50.0       # pipe / cat of the input, at 100,000 lines
PIPE_O0 = 0.2         # pipe / llc -O0, at 100,000 lines
RSS_STREAM = 10.0     # corla-regs peak RSS / its input stream
GROWTH = 10.5         # pipe t(1M) / t(100k)
CLIFF_SECONDS = 1.0   # pipe of a cliff shape at 10,000 lines


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def limit_memory(limit):
    def f():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return f


def run_procs(argvs, stdin_path, stdout_path, timeout, memdir, memlimit=None):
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
                                 stderr=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=limit_memory(memlimit) if memlimit else None)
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


def same_files(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        while True:
            x, y = f.read(1 << 20), g.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def describe(st, rcs):
    """The status of a run that did not end well, for the tables."""
    if st == "failed" and 111 in rcs:
        return "exit 111"
    if st == "failed":
        return "exit %s" % ",".join(map(str, rcs))
    return st


class Row:
    """The measurements of one shape at one size."""

    def __init__(self, variant, shape, size):
        self.variant, self.shape, self.size = variant, shape, size
        self.times = {c: [] for c in COMMANDS}
        self.mem = {c: None for c in COMMANDS}
        self.status = {c: "-" for c in COMMANDS}
        self.stream = 0       # bytes of the operation stream
        self.source = 0       # bytes of the corla-ops input
        self.literal = "-"    # literal engine: same, differs, timeout, ...
        self.literal_time = None

    def t(self, c, stat):
        if self.status[c] != "ok" or not self.times[c]:
            return None
        return min(self.times[c]) if stat == "min" else statistics.median(self.times[c])

    def rss(self, c, i=0):
        m = self.mem[c]
        return m[i] if m and len(m) > i and m[i] else None

    @staticmethod
    def from_json(d):
        r = Row(d["variant"], d["shape"], d["size"])
        for f in ("times", "mem", "status", "stream", "source", "literal", "literal_time"):
            setattr(r, f, d[f])
        return r

    def as_json(self):
        return {"variant": self.variant, "shape": self.shape, "size": self.size,
                "times": self.times, "mem": self.mem, "status": self.status,
                "stream": self.stream, "source": self.source,
                "literal": self.literal, "literal_time": self.literal_time}


def measure(a, tools, work, variant, shape, size, prev, problems):
    """Generates, checks and times one row. prev is the row of the same shape
    at the previous size (or None), for the time-out forecast."""
    row = Row(variant, shape, size)
    name = "%s-%d%s" % (shape, size, "-u" if variant == "unassigned" else "")
    src = os.path.join(work, name + ".corla")
    ll = os.path.join(work, name + ".ll")
    ssa = os.path.join(work, name + ".ssa")
    stream = os.path.join(work, name + ".ops")
    ref = os.path.join(work, name + ".regs")
    gen = [sys.executable, os.path.join(HERE, "gen.py"), shape, str(size), "--seed", a.seed,
           "--corla", src, "--ll", ll]
    if tools["qbe"]:
        gen += ["--qbe", ssa]
    if variant == "unassigned":
        gen.append("--unassigned")
    subprocess.run(gen, check=True)
    row.source = os.path.getsize(src)
    if a.equiv and size <= 10000:
        e = equivalent(gen, ll, variant == "unassigned", a.lli, work)
        if e:
            problems.append("%s: %s" % (name, e))

    def hopeless(c):
        """True when c timed out at the previous size, or its time there,
        scaled by the size ratio, already passes the time-out."""
        if prev is None:
            return False
        if prev.status[c] in ("timeout", "skipped", "exit 111"):
            return True
        t = prev.t(c, "min")
        return t is not None and t * size / prev.size > a.timeout

    # The stream and the reference output; every line must be accepted.
    if hopeless("ops") or hopeless("pipe"):
        for c in COMMANDS:
            row.status[c] = "skipped"
        row.literal = "skipped"
        return row
    st, _, _, rcs = run_procs([[tools["ops"]]], src, stream, a.timeout, work, a.mem_limit)
    if st != "ok":
        for c in COMMANDS:
            row.status[c] = "skipped"
        row.status["ops"] = row.status["pipe"] = describe(st, rcs)
        if st != "timeout":
            problems.append("%s: corla-ops %s" % (name, describe(st, rcs)))
        row.literal = "skipped"
        return row
    row.stream = os.path.getsize(stream)
    n, first = error_lines(stream)
    if n:
        problems.append("%s: corla-ops wrote %d error lines %s" % (name, n, first))
    st, _, rss, rcs = run_procs([[tools["regs"]]], stream, ref, a.timeout, work, a.mem_limit)
    regs_done = st == "ok"
    if st == "ok":
        n, first = error_lines(ref)
        if n:
            problems.append("%s: corla-regs wrote %d error lines %s" % (name, n, first))
    else:
        # Not timed again: the pipe and corla-regs alone would end the same way.
        row.status["regs"] = row.status["pipe"] = describe(st, rcs)
        row.mem["regs"] = rss
        if st != "timeout" and 111 not in rcs:
            problems.append("%s: corla-regs %s" % (name, describe(st, rcs)))

    # The literal engine on the same stream.
    if not regs_done:
        row.literal = "skipped"
    elif not tools["literal"]:
        row.literal = "no build"
    elif prev is not None and (prev.literal in ("timeout", "skipped", "exit 111") or (
            prev.literal_time is not None and prev.literal_time * size / prev.size > a.timeout)):
        row.literal = "skipped"
    else:
        out = os.path.join(work, name + ".literal")
        lst, lsecs, _, lrcs = run_procs([[tools["literal"]]], stream, out, a.timeout, work, a.mem_limit)
        if lst == "ok":
            row.literal_time = lsecs
            row.literal = "same" if same_files(out, ref) else "differs"
            if row.literal == "differs":
                problems.append("%s: corla-regs and corla-regs-literal differ" % name)
        else:
            row.literal = describe(lst, lrcs)
        os.unlink(out)

    peers = shape not in NO_PEERS
    cmds = {
        "pipe": ([[tools["ops"]], [tools["regs"]]], src, os.path.join(work, "out.pipe")),
        "ops": ([[tools["ops"]]], src, os.path.join(work, "out.ops")),
        "regs": ([[tools["regs"]]], stream, os.path.join(work, "out.regs")),
        "cat": ([[tools["cat"]]], src, os.path.join(work, "out.cat")),
    }
    if peers:
        cmds["llc -O0"] = ([[tools["llc"], "-O0", ll, "-o", os.path.join(work, "out0.s")]], None,
                           os.path.join(work, "llc0.log"))
        if size <= a.o2_max:
            cmds["llc -O2"] = ([[tools["llc"], "-O2", ll, "-o", os.path.join(work, "out2.s")]], None,
                               os.path.join(work, "llc2.log"))
        if tools["qbe"]:
            cmds["qbe"] = ([[tools["qbe"], "-o", os.path.join(work, "outq.s"), ssa]], None,
                           os.path.join(work, "qbe.log"))
    active = []
    for c in COMMANDS:
        if c not in cmds or row.status[c] != "-":
            continue
        if hopeless(c):
            row.status[c] = "skipped"
        else:
            row.status[c] = "ok"
            active.append(c)
    for rep in range(a.reps):
        k = rep % len(active) if active else 0
        for c in active[k:] + active[:k]:
            if row.status[c] != "ok":
                continue
            if rep > 0 and row.times[c] and row.times[c][0] > a.once:
                continue
            argvs, stdin, stdout = cmds[c]
            st, secs, rss, rcs = run_procs(argvs, stdin, stdout, a.timeout, work, a.mem_limit)
            m = row.mem[c] or [0] * len(rss)
            row.mem[c] = [max(x, y) for x, y in zip(m, rss)]
            if st != "ok":
                row.status[c] = describe(st, rcs)
                if st != "timeout" and not (c in ("pipe", "regs") and 111 in rcs):
                    problems.append("%s: %s exit codes %s" % (name, c, rcs))
                continue
            row.times[c].append(secs)
            if rep == 0 and c == "pipe" and not same_files(stdout, ref):
                problems.append("%s: the pipe's output differs from corla-regs on the stream" % name)
        log("%s rep %d: %s" % (name, rep + 1, "  ".join(
            "%s %s" % (c, ("%.3f" % row.times[c][-1]) if row.status[c] == "ok" and row.times[c]
                       else row.status[c]) for c in COMMANDS if c in cmds)))
    for c in COMMANDS:
        if row.status[c] == "ok" and not row.times[c]:
            row.status[c] = "-"
    for f in os.listdir(work):
        if f.startswith(name + ".") or f.startswith("out"):
            os.unlink(os.path.join(work, f))
    return row


# ---- report -------------------------------------------------------------------

def fmt_t(row, c, stat):
    if row is None:
        return ""
    t = row.t(c, stat)
    if t is not None:
        return "%.4f" % t
    return "" if row.status[c] == "-" else row.status[c]


def ratio(x, y):
    return None if x is None or y is None or y <= 0 else x / y


def fmt_r(x, digits=2):
    return "" if x is None else "%.*f" % (digits, x)


def mib(n):
    return "" if not n else "%.1f" % (n / (1 << 20))


def regs_rss(row):
    """Peak RSS of corla-regs on its own, else within the pipe."""
    return row.rss("regs") or row.rss("pipe", 1)


def header(a, tools, started, ended):
    """The lines that say how the run was made."""
    out = []
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    llc = subprocess.run([tools["llc"], "--version"], capture_output=True, text=True).stdout
    llc = next((l.strip() for l in llc.splitlines() if "version" in l), "?")
    try:
        cpus = ",".join(map(str, sorted(os.sched_getaffinity(0))))
    except OSError:
        cpus = "?"
    out.append("Machine: %s, %d cores (this run on CPUs %s); %s; binaries from %s; literal engine %s; "
               "qbe %s." % (cpu, os.cpu_count(), cpus, llc, tools["bin"], tools["literal"] or "not found",
                            tools["qbe"] or "not on PATH"))
    out.append("Repetitions %d (a command over %g s runs once), time-out %g s, memory limit %s per "
               "command, seed %s; load average %s at the start, %s at the end; %.0f s in all." % (
                   a.reps, a.once, a.timeout, mib(a.mem_limit) + " MiB" if a.mem_limit else "none",
                   a.seed, started[1], ended[1], ended[0] - started[0]))
    out.append("Times: wall seconds, the %s of the runs. RSS: peak resident MiB. stream: the operation "
               "stream, corla-regs's input. Empty llc columns: not run for the shape (manysyntax) or "
               "the size (llc -O2 above %d lines)." % ("least" if a.stat == "min" else "median", a.o2_max))
    return out


def make_report(rows, stat, qbe):
    out = []
    by = {(r.variant, r.shape, r.size): r for r in rows}
    variants = sorted({r.variant for r in rows}, key=["plain", "unassigned"].index)
    for variant in variants:
        vrows = [r for r in rows if r.variant == variant]
        out.append("")
        out.append("### %s" % ("Plain programs" if variant == "plain"
                               else "With one variable read but never assigned"))
        out.append("")
        head = ["shape", "lines", "stream MB", "pipe", "ops", "regs", "llc -O0", "llc -O2"]
        head += ["qbe"] if qbe else []
        head += ["cat", "pipe/cat", "pipe/O0", "regs RSS", "RSS/stream", "ops RSS"]
        out.append("| " + " | ".join(head) + " |")
        out.append("|---|" + "---:|" * (len(head) - 1))
        for r in vrows:
            cells = [r.shape, str(r.size), "%.1f" % (r.stream / 1e6) if r.stream else ""]
            cells += [fmt_t(r, c, stat) for c in ("pipe", "ops", "regs", "llc -O0", "llc -O2")]
            cells += [fmt_t(r, "qbe", stat)] if qbe else []
            cells.append(fmt_t(r, "cat", stat))
            cells.append(fmt_r(ratio(r.t("pipe", stat), r.t("cat", stat)), 1))
            cells.append(fmt_r(ratio(r.t("pipe", stat), r.t("llc -O0", stat))))
            rss = regs_rss(r)
            cells += [mib(rss), fmt_r(ratio(rss, r.stream) if r.stream else None), mib(r.rss("ops"))]
            out.append("| " + " | ".join(cells) + " |")

        out.append("")
        out.append("Growth t(n)/t(n/10) of each command, and of corla-regs's peak RSS:")
        out.append("")
        out.append("| shape | lines | pipe | ops | regs | llc -O0 | regs RSS |")
        out.append("|---|---:|---:|---:|---:|---:|---:|")
        for r in vrows:
            p = by.get((variant, r.shape, r.size // 10))
            if p is None:
                continue
            cells = [fmt_r(ratio(r.t(c, stat), p.t(c, stat)), 1) for c in ("pipe", "ops", "regs", "llc -O0")]
            cells.append(fmt_r(ratio(regs_rss(r), regs_rss(p)), 1))
            out.append("| %s | %d | %s |" % (r.shape, r.size, " | ".join(cells)))

        out.append("")
        out.append("corla-regs against corla-regs-literal on the same stream (byte-identical output):")
        out.append("")
        out.append("| shape | identical at | differs at | not compared |")
        out.append("|---|---|---|---|")
        for shape in dict.fromkeys(r.shape for r in vrows):
            srows = [r for r in vrows if r.shape == shape]
            same = [str(r.size) for r in srows if r.literal == "same"]
            diff = [str(r.size) for r in srows if r.literal == "differs"]
            rest = ["%d (%s)" % (r.size, r.literal) for r in srows if r.literal not in ("same", "differs")]
            out.append("| %s | %s | %s | %s |" % (shape, ", ".join(same), ", ".join(diff), ", ".join(rest)))

        if variant == "plain":
            out.append("")
            out.append("Targets:")
            out.append("")
            out += targets(vrows, by, stat)
    return out


def short_size(n):
    return "%dk" % (n // 1000) if n < 1000000 else "%dM" % (n // 1000000)


def verdict(x, bound, strict=False):
    if x is None:
        return "not measured"
    return "met" if (x < bound if strict else x <= bound) else "NOT met"


def targets(rows, by, stat):
    out = []
    for r in rows:
        if r.shape in MAIN_SHAPES and r.size == 100000:
            pipe = r.t("pipe", stat)
            why = "" if pipe is not None else " (pipe %s)" % r.status["pipe"]
            x = ratio(pipe, r.t("cat", stat))
            out.append("- %s 100000: pipe/cat %s (<= %g): %s%s" % (r.shape, fmt_r(x, 1), PIPE_CAT,
                                                                  verdict(x, PIPE_CAT), why))
            x = ratio(pipe, r.t("llc -O0", stat))
            out.append("- %s 100000: pipe/llc-O0 %s (<= %g): %s%s" % (r.shape, fmt_r(x), PIPE_O0,
                                                                     verdict(x, PIPE_O0), why))
        if r.shape in CLIFF_SHAPES and r.size == 10000:
            t = r.t("pipe", stat)
            out.append("- %s 10000: pipe %s s (< %g s): %s%s" % (
                r.shape, fmt_r(t, 3), CLIFF_SECONDS, verdict(t, CLIFF_SECONDS, strict=True),
                "" if t is not None else " (pipe %s)" % r.status["pipe"]))
        if r.stream and r.size >= (10000 if r.shape in CLIFF_SHAPES else 100000):
            x = ratio(regs_rss(r), r.stream)
            # A run that ended early held at least that much.
            early = r.status["regs"] not in ("ok", "-")
            out.append("- %s %d: corla-regs RSS/stream %s%s (<= %g): %s%s" % (
                r.shape, r.size, "at least " if early and x is not None else "", fmt_r(x), RSS_STREAM,
                verdict(x, RSS_STREAM) if x is not None else "not measured",
                " (regs %s)" % r.status["regs"] if early else ""))
    for shape in dict.fromkeys(r.shape for r in rows):
        if shape in MAIN_SHAPES and (("plain", shape, 1000000) in by or ("plain", shape, 100000) in by):
            big, small = by.get(("plain", shape, 1000000)), by.get(("plain", shape, 100000))
            x = ratio(big.t("pipe", stat), small.t("pipe", stat)) if big and small else None
            why = ""
            if x is None:
                why = " (pipe %s)" % ", ".join("%s at %d" % (r.status["pipe"], r.size) for r in (small, big)
                                              if r and r.t("pipe", stat) is None) if big and small else \
                    " (no row at %s)" % ("1000000" if not big else "100000")
            out.append("- %s growth pipe t(1M)/t(100k) %s (<= %g): %s%s" % (shape, fmt_r(x), GROWTH,
                                                                           verdict(x, GROWTH), why))
        if shape in CLIFF_SHAPES:
            for small, big in ((1000, 10000), (10000, 100000)):
                if ("plain", shape, small) not in by or ("plain", shape, big) not in by:
                    continue
                b, sm = by[("plain", shape, big)], by[("plain", shape, small)]
                bound = 10 * math.log(big) / math.log(small)
                x = ratio(b.t("pipe", stat), sm.t("pipe", stat))
                y = ratio(sum(b.mem["pipe"] or []) or None, sum(sm.mem["pipe"] or []) or None)
                if x is None:
                    out.append("- %s growth t(%s)/t(%s): not measured (pipe %s at %d; n log n: <= %.1f)" % (
                        shape, short_size(big), short_size(small), b.status["pipe"], big, bound))
                    continue
                out.append("- %s growth t(%s)/t(%s) %.1f, peak RSS (ops + regs) %s (n log n: <= %.1f): "
                           "time %s, memory %s" % (shape, short_size(big), short_size(small), x, fmt_r(y, 1), bound,
                                                   verdict(x, bound), verdict(y, bound)))
    for shape in dict.fromkeys(r.shape for r in rows):
        srows = [r for r in rows if r.shape == shape]
        same = [str(r.size) for r in srows if r.literal == "same"]
        bad = [str(r.size) for r in srows if r.literal == "differs"]
        out.append("- %s: output identical to the literal engine %s: %s" % (
            shape, "at " + ", ".join(same) if same else "(not compared)",
            "NOT met (differs at %s)" % ", ".join(bad) if bad else ("met" if same else "not measured")))
    return out


def compare(before, after, stat):
    """Lines of a table of two saved runs, row by row: pipe, corla-regs and
    corla-ops times and corla-regs's peak RSS, before and after."""
    rows = {}
    for name, path in (("before", before), ("after", after)):
        with open(path) as f:
            for d in json.load(f)["rows"]:
                if d["variant"] == "plain":
                    rows.setdefault((d["shape"], d["size"]), {})[name] = Row.from_json(d)
    out = ["| shape | lines | pipe before | pipe after | x faster | regs before | regs after | ops before | "
           "ops after | regs RSS before | regs RSS after |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    order = {s: i for i, s in enumerate(MAIN_SHAPES + CLIFF_SHAPES)}
    for (shape, size) in sorted(rows, key=lambda x: (order.get(x[0], 99), x[1])):
        b, a = rows[(shape, size)].get("before"), rows[(shape, size)].get("after")
        cells = [shape, str(size)]
        cells += [fmt_t(b, "pipe", stat), fmt_t(a, "pipe", stat)]
        cells.append(fmt_r(ratio(b.t("pipe", stat), a.t("pipe", stat)) if a and b else None, 1))
        for c in ("regs", "ops"):
            cells += [fmt_t(b, c, stat), fmt_t(a, c, stat)]
        cells += [mib(regs_rss(b)) if b else "", mib(regs_rss(a)) if a else ""]
        out.append("| " + " | ".join(cells) + " |")
    return out


def loadavg():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "?"


def main():
    p = argparse.ArgumentParser(description="corla pipeline benchmark")
    p.add_argument("--shapes", default=",".join(MAIN_SHAPES + CLIFF_SHAPES))
    p.add_argument("--sizes", default="1000,10000,100000,1000000", help="sizes of the shapes other than the cliffs")
    p.add_argument("--cliff-sizes", default="1000,10000,100000",
                   help="sizes of " + ", ".join(CLIFF_SHAPES))
    p.add_argument("--variants", default="plain",
                   help="plain, and/or unassigned (one variable read but never assigned)")
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--once", type=float, default=10.0,
                   help="a command whose first run takes longer than this many seconds runs only once")
    p.add_argument("--stat", choices=("min", "median"), default="min")
    p.add_argument("--timeout", type=float, default=60.0, help="seconds per run of one command")
    p.add_argument("--mem-limit", type=float, default=6.0, help="GiB of address space per command (0: none)")
    p.add_argument("--o2-max", type=int, default=10000, help="run llc -O2 up to this many lines")
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "release"),
                   help="directory holding corla-ops and corla-regs")
    p.add_argument("--literal", help="corla-regs-literal (default: BIN/tests/corla-regs-literal, if built)")
    p.add_argument("--llc", default="/usr/bin/llc")
    p.add_argument("--seed", default="1")
    p.add_argument("--markdown", help="also write the report to this file")
    p.add_argument("--json", help="write every measurement to this file")
    p.add_argument("--from-json", help="measure nothing: write the report of a run saved with --json")
    p.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"),
                   help="measure nothing: a table of two runs saved with --json, row by row")
    p.add_argument("--keep", help="work in this directory (the files of each row are removed after it)")
    p.add_argument("--equiv", action="store_true",
                   help="check at sizes up to 10000 that the source and the IR compute the same "
                        "value (interpreter in gen.py against lli)")
    p.add_argument("--lli", default="/usr/lib/llvm-14/bin/lli")
    a = p.parse_args()
    if a.compare:
        print("\n".join(compare(a.compare[0], a.compare[1], a.stat)))
        return 0
    a.mem_limit = int(a.mem_limit * (1 << 30))

    shapes = [s for s in a.shapes.split(",") if s]
    sizes = [int(s) for s in a.sizes.split(",") if s]
    cliff_sizes = [int(s) for s in a.cliff_sizes.split(",") if s]
    variants = [v for v in a.variants.split(",") if v]
    for s in shapes:
        if s not in MAIN_SHAPES + CLIFF_SHAPES:
            p.error("unknown shape %s" % s)
    for v in variants:
        if v not in ("plain", "unassigned"):
            p.error("unknown variant %s" % v)
    tools = {"bin": a.bin, "ops": os.path.join(a.bin, "corla-ops"), "regs": os.path.join(a.bin, "corla-regs"),
             "llc": a.llc, "cat": shutil.which("cat"), "qbe": shutil.which("qbe")}
    lit = a.literal or os.path.join(a.bin, "tests", "corla-regs-literal")
    tools["literal"] = lit if os.access(lit, os.X_OK) else None
    if a.literal and not tools["literal"] and not a.from_json:
        p.error("no corla-regs-literal at %s" % a.literal)
    missing = [x for x in (tools["ops"], tools["regs"], a.llc, TIME) if not os.access(x, os.X_OK)]
    if missing and not a.from_json:
        log("run.py: missing %s" % ", ".join(missing))
        log("  corla-ops, corla-regs: cmake --preset release && cmake --build --preset release, or --bin DIR")
        log("  llc: apt-get install llvm (or --llc PATH); /usr/bin/time: apt-get install time")
        return 2

    if a.from_json:
        with open(a.from_json) as f:
            saved = json.load(f)
        rows = [Row.from_json(d) for d in saved["rows"]]
        head, problems, qbe = saved["header"], saved["problems"], saved["qbe"]
    else:
        head, rows, problems = measure_all(a, tools, shapes, sizes, cliff_sizes, variants)
        qbe = tools["qbe"] is not None
    out = head + make_report(rows, a.stat, qbe)
    out.append("")
    if problems:
        out.append("Problems:")
        out += ["- " + x for x in problems]
    else:
        out.append("Checks: corla-ops and corla-regs wrote no error lines and exited 0 for every program "
                   "that finished within the limits; the pipe's output equals corla-regs's on the stream.")
    report = "\n".join(out)
    print(report)
    if a.markdown:
        with open(a.markdown, "w") as f:
            f.write(report + "\n")
    if a.json and not a.from_json:
        with open(a.json, "w") as f:
            json.dump({"header": head, "problems": problems, "qbe": qbe,
                       "rows": [r.as_json() for r in rows]}, f, indent=1)
    return 1 if problems else 0


def measure_all(a, tools, shapes, sizes, cliff_sizes, variants):
    work = a.keep or tempfile.mkdtemp(prefix="corla-bench-")
    os.makedirs(work, exist_ok=True)
    rows = []
    problems = []
    started = (time.time(), loadavg())
    try:
        for variant in variants:
            for shape in shapes:
                prev = None
                for size in (cliff_sizes if shape in CLIFF_SHAPES else sizes):
                    row = measure(a, tools, work, variant, shape, size, prev, problems)
                    rows.append(row)
                    prev = row
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    ended = (time.time(), loadavg())
    return header(a, tools, started, ended), rows, problems


if __name__ == "__main__":
    sys.exit(main())
