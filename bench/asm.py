#!/usr/bin/env python3
"""Speed of corla-asm's check of the allocation, against corla-regs.

For every shape and size it generates the workload (bench/gen.py), runs
corla-ops once, and times, alternating within each repetition:

  regs        corla-regs < prog.ops > prog.stream
  asm         corla-asm < asm.stream > out.s
  no-validate corla-asm --no-validate < asm.stream > out.s

asm.stream is the allocated stream with, ahead of it, the asm: lines of
examples/x86-64.desc (taken from the stream of examples/max.corla), the
int64 register tables widened to 300 names: bench/machine.txt carries no
assembly directives, and the shapes keep up to 200 values live. corla-asm
must accept every stream. It prints the median wall times, the time of the
check (asm - no-validate) and its ratio to corla-regs, and the same for
the CPU time (user + system) of each command, the least of its runs, which
a busy machine disturbs less than the wall time.

  bench/asm.py [--shapes ...] [--sizes 10000,100000] [--reps 5] [--bin DIR] [--seed 1]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import run

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def directives(bindir):
    text = open(os.path.join(ROOT, "examples/x86-64.desc")).read() + open(
        os.path.join(ROOT, "examples/max.corla")).read()
    ops = subprocess.run([os.path.join(bindir, "corla-ops")], input=text.encode(), capture_output=True, check=True)
    regs = subprocess.run([os.path.join(bindir, "corla-regs")], input=ops.stdout, capture_output=True, check=True)
    lines = regs.stdout.decode().split("\n")
    out = []
    for i, l in enumerate(lines):
        if not l.startswith("asm:"):
            continue
        for table, suffix in (("asm:name:int64:", ""), ("asm:name:int64.32:", "d")):
            if l.startswith(table):
                l = table + ":".join("%%r%d%s" % (k, suffix) for k in range(1, 301))
        out += [l, lines[i + 1]]
    return "\n".join(out) + "\n"


def cputime(argv, inp):
    """User and system seconds of one run of argv on the file inp."""
    with open(inp, "rb") as fin:
        proc = subprocess.Popen(argv, stdin=fin, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = status
    return usage.ru_utime + usage.ru_stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--shapes", default=",".join(run.MAIN_SHAPES))
    p.add_argument("--sizes", default="10000,100000")
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--seed", default="1")
    a = p.parse_args()
    b = lambda name: os.path.join(a.bin, name)
    head = directives(a.bin)
    print("Wall seconds (median) and CPU seconds (user + system, least of the runs).")
    print()
    print("| shape | lines | regs wall | asm wall | asm --no-validate wall | check wall | check/regs | "
          "regs cpu | asm cpu | asm --no-validate cpu | check cpu | check/regs |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as w:
        f = lambda name: os.path.join(w, name)
        for shape in a.shapes.split(","):
            for size in a.sizes.split(","):
                subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), shape, size, "--seed", a.seed,
                                "--corla", f("prog.corla"), "--ll", f("prog.ll")], check=True)
                subprocess.run([b("corla-ops")], stdin=open(f("prog.corla"), "rb"),
                               stdout=open(f("prog.ops"), "wb"), check=True)
                subprocess.run([b("corla-regs")], stdin=open(f("prog.ops"), "rb"),
                               stdout=open(f("prog.stream"), "wb"), check=True)
                with open(f("asm.stream"), "wb") as o:
                    o.write(head.encode())
                    o.write(open(f("prog.stream"), "rb").read())
                commands = {"regs": ([[b("corla-regs")]], "prog.ops"),
                            "asm": ([[b("corla-asm")]], "asm.stream"),
                            "no-validate": ([[b("corla-asm"), "--no-validate"]], "asm.stream")}
                times = {k: [] for k in commands}
                cpu = {k: [] for k in commands}
                for _ in range(a.reps):
                    for k, (argvs, inp) in commands.items():
                        status, seconds, _, codes = run.run_procs(argvs, f(inp), f("out"), 600, w)
                        if status != "ok" or any(codes):
                            sys.exit("%s %s %s: %s %s" % (shape, size, k, status, codes))
                        times[k].append(seconds)
                        cpu[k].append(cputime(argvs[0], f(inp)))
                m = {k: statistics.median(v) for k, v in times.items()}
                c = {k: min(v) for k, v in cpu.items()}
                check, ccheck = m["asm"] - m["no-validate"], c["asm"] - c["no-validate"]
                print("| %s | %s | %.4f | %.4f | %.4f | %.4f | %.2f | %.4f | %.4f | %.4f | %.4f | %.2f |" % (
                    shape, size, m["regs"], m["asm"], m["no-validate"], check, check / m["regs"],
                    c["regs"], c["asm"], c["no-validate"], ccheck, ccheck / c["regs"]), flush=True)


if __name__ == "__main__":
    main()
