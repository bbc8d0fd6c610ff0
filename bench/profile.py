#!/usr/bin/env python3
"""Where the time goes: a perf profile of corla-regs and corla-ops per shape.

For every shape it generates the program (bench/gen.py, seed 1) at --size
lines (the cliff shapes at --cliff-size), makes the operation stream with
corla-ops, and then, for corla-regs on the stream and corla-ops on the
program:

  perf stat -e task-clock,page-faults PROG < IN > /dev/null    (N times, least)
  perf record -F FREQ --call-graph dwarf -- sh -c 'PROG < IN > /dev/null'
                                  (run enough times for a second, at most N)
  perf report --no-children --stdio -g none --sort dso,sym --comms PROG
  perf report --children    --stdio -g none --sort dso,sym --comms PROG

and writes, as markdown, the task clock and page faults, the entries with the
most self time (library and kernel included), and the inclusive share of the
functions of the program itself (its passes and their parts, 2 % and more)
together with the kernel's page-fault entry.

Needs perf and a release build (--bin). The machine is shared: pin it, e.g.

  taskset -c 12-14 bench/profile.py --bin DIR --markdown profiles.md
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run import MAIN_SHAPES, CLIFF_SHAPES  # noqa: E402

# Inclusive entries of no interest: the start-up frames around main.
FRAMES = {"_start", "__libc_start_call_main", "__libc_start_main_impl", "__libc_start_main_impl (inlined)"}
PAGE_FAULT = "asm_exc_page_fault"


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def shorten(sym):
    """A C++ symbol without its template arguments and parameter lists."""
    out = []
    depth = 0
    for i, ch in enumerate(sym):
        if ch in "<(" and not (ch == "(" and sym[i:] == "(inlined)"):
            if depth == 0:
                out.append(ch + "..." if ch == "<" else "")
            depth += 1
        elif ch in ">)" and depth:
            depth -= 1
            if depth == 0 and ch == ">":
                out.append(">")
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def report_rows(data, prog, children, limit):
    """(percent, self percent, dso, symbol) of perf report, in its order."""
    cmd = ["perf", "report", "-i", data, "--stdio", "-g", "none", "--sort", "dso,sym", "--comms", prog,
           "--percent-limit", str(limit), "--children" if children else "--no-children"]
    text = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    rows = []
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        if children:
            m = re.match(r"\s*([\d.]+)%\s+([\d.]+)%\s+(\S+)\s+\[.\]\s+(.*\S)", line)
            if m:
                rows.append((float(m.group(1)), float(m.group(2)), m.group(3), shorten(m.group(4))))
        else:
            m = re.match(r"\s*([\d.]+)%\s+(\S+)\s+\[.\]\s+(.*\S)", line)
            if m:
                rows.append((float(m.group(1)), float(m.group(1)), m.group(2), shorten(m.group(3))))
    return rows


def perf_stat(argv, stdin, repeat):
    """Task clock (ms) and page faults, the least of repeat runs."""
    got = {}
    for _ in range(repeat):
        cmd = ["perf", "stat", "-x", ",", "-e", "task-clock,page-faults", "--"] + argv
        with open(stdin, "rb") as f:
            r = subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in r.stderr.splitlines():
            parts = line.split(",")
            if len(parts) > 2 and parts[2] in ("task-clock", "page-faults"):
                try:
                    x = float(parts[0])
                except ValueError:
                    continue
                got[parts[2]] = min(x, got.get(parts[2], x))
    return got


def profile(prog_path, stdin, work, a):
    """The markdown lines of one program on one input."""
    prog = os.path.basename(prog_path)
    data = os.path.join(work, "perf.data")
    st = perf_stat([prog_path], stdin, a.repeat)
    # Enough runs for about a second of samples, at most --repeat.
    runs = max(1, min(a.repeat, int(1000.0 / max(st.get("task-clock", 1.0), 1.0)) + 1))
    loop = "i=0; while [ $i -lt %d ]; do '%s' < '%s' > /dev/null; i=$((i+1)); done" % (runs, prog_path, stdin)
    r = subprocess.run(["timeout", str(a.timeout), "perf", "record", "-q", "-o", data, "-F", str(a.freq),
                        "--call-graph", "dwarf", "--", "sh", "-c", loop],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return ["(perf record ended with status %d%s)" % (
            r.returncode, ", past the time-out of %d s" % a.timeout if r.returncode == 124 else "")]
    selfrows = report_rows(data, prog, False, a.limit)[:a.top]
    incl = [x for x in report_rows(data, prog, True, a.limit)
            if x[3] not in FRAMES and x[3] != "main" and (x[2] == prog or x[3] == PAGE_FAULT)
            and x[0] >= 2.0][:a.top + 8]
    os.unlink(data)
    out = []
    if "task-clock" in st:
        out.append("task-clock %.1f ms, %d page faults (perf stat, least of %d runs); %d recorded runs" % (
            st["task-clock"], st.get("page-faults", 0), a.repeat, runs))
        out.append("")
    out.append("| self % | symbol | | inclusive % | function |")
    out.append("|---:|---|---|---:|---|")
    for i in range(max(len(selfrows), len(incl))):
        left = ["%.1f" % selfrows[i][1], "%s (%s)" % (selfrows[i][3], selfrows[i][2])] if i < len(selfrows) else ["", ""]
        right = ["%.1f" % incl[i][0], "page faults (kernel)" if incl[i][3] == PAGE_FAULT else incl[i][3]] \
            if i < len(incl) else ["", ""]
        out.append("| %s | %s | | %s | %s |" % (left[0], left[1].replace("|", "\\|"), right[0],
                                                right[1].replace("|", "\\|")))
    return out


def main():
    p = argparse.ArgumentParser(description="perf profiles of corla-regs and corla-ops per shape")
    p.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "release"))
    p.add_argument("--shapes", default=",".join(MAIN_SHAPES + CLIFF_SHAPES))
    p.add_argument("--size", type=int, default=100000)
    p.add_argument("--cliff-size", type=int, default=10000, help="size of " + ", ".join(CLIFF_SHAPES))
    p.add_argument("--programs", default="corla-regs,corla-ops")
    p.add_argument("--repeat", type=int, default=3, help="runs per program and input, for stat and record")
    p.add_argument("--freq", type=int, default=4000, help="samples per second")
    p.add_argument("--top", type=int, default=12, help="entries of self time to list")
    p.add_argument("--limit", type=float, default=1.5, help="percent below which entries are left out")
    p.add_argument("--timeout", type=int, default=300, help="seconds for the recording of one program")
    p.add_argument("--seed", default="1")
    p.add_argument("--markdown", help="also write the profiles to this file")
    a = p.parse_args()
    progs = [x for x in a.programs.split(",") if x]
    ops = os.path.join(a.bin, "corla-ops")
    out = ["Profiles: perf %s, cpu-clock sampling at %d Hz with dwarf call graphs, up to %d runs per program "
           "(bench/profile.py --bin %s --size %d --cliff-size %d --repeat %d). Self: time in the symbol "
           "itself; inclusive: with everything it calls, for the program's own functions and the kernel's "
           "page-fault entry." % (
               subprocess.run(["perf", "version"], capture_output=True, text=True).stdout.split()[-1],
               a.freq, a.repeat, a.bin, a.size, a.cliff_size, a.repeat)]
    with tempfile.TemporaryDirectory(prefix="corla-profile-") as work:
        for shape in [s for s in a.shapes.split(",") if s]:
            size = a.cliff_size if shape in CLIFF_SHAPES else a.size
            src = os.path.join(work, "prog.corla")
            stream = os.path.join(work, "prog.ops")
            subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), shape, str(size), "--seed", a.seed,
                            "--corla", src], check=True)
            with open(src, "rb") as f, open(stream, "wb") as g:
                subprocess.run([ops], stdin=f, stdout=g, check=True)
            for prog in progs:
                log("%s %d: %s" % (shape, size, prog))
                out.append("")
                out.append("#### %s, %d lines: %s" % (shape, size, prog))
                out.append("")
                out += profile(os.path.join(a.bin, prog), stream if prog == "corla-regs" else src, work, a)
    text = "\n".join(out)
    print(text)
    if a.markdown:
        with open(a.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
