#!/usr/bin/env python3
"""Times corla-asm against corla-regs on the same programs.

For each shape of bench/gen.py and each size, it makes the program, puts in
front of it the assembly-stage directives that the benchmark's machine lacks
(a name table of 256 int64 registers, argument registers, labels, routine
forms), allocates it once with corla-ops | corla-regs, and then times, in
turns, corla-regs on the operation stream and corla-asm on the allocated
stream. It also times the two on a program of tests/robust/gen.py asmprogram,
which the x86-64 description assembles for real. It prints the median
seconds of each, the ratio asm/regs and the growth of corla-asm from size to
size. Needs a release build (--bin, default build/release).

  tests/asm/speed.py [--sizes 10000,100000] [--reps 5] [--bin DIR]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import resource

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DIRECTIVES = (":name:int64:" + ":".join("r%d" % i for i in range(1, 257)) + "\n"
              ":name:asm.arguments:int64:8\n:name:asm.label:.L#f.#l\n"
              ":name:asm.routine:.text:.globl #f\n:name:asm.routineend:.size #f,.-#f\n"
              ":name:asm.comment:#\n")


def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(argv, stdin, stdout):
    """The processor time of one run (user and system), which other work on
    the machine stretches less than the real time."""
    with open(stdin, "rb") as i, open(stdout, "wb") as o:
        start = cpu()
        status = subprocess.run(argv, stdin=i, stdout=o, stderr=subprocess.PIPE).returncode
        took = cpu() - start
    if status != 0:
        sys.exit("%s ended with %d" % (argv[0], status))
    return took


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sizes", default="10000,100000")
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "release"))
    a = p.parse_args()
    ops, regs, asm = (os.path.join(a.bin, n) for n in ("corla-ops", "corla-regs", "corla-asm"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "robust"))
    import gen as robustgen
    print("| program | lines | corla-regs s | corla-asm s | asm/regs | asm growth |")
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        inp, stream, alloc, out = (os.path.join(tmp, n) for n in ("in", "stream", "alloc", "out"))
        for shape in ("straight", "loops", "branchy", "wide", "x86-64"):
            last = None
            for size in map(int, a.sizes.split(",")):
                if shape == "x86-64":
                    open(inp, "wb").write(robustgen.generate("asmprogram", [str(size), "1"]))
                else:
                    prog = os.path.join(tmp, "prog.corla")
                    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen.py"), shape, str(size),
                                    "--corla", prog, "--ll", os.path.join(tmp, "prog.ll")], check=True)
                    open(inp, "w").write(DIRECTIVES + open(prog).read())
                timed([ops], inp, stream)
                timed([regs], stream, alloc)
                tr, ta = [], []
                for _ in range(a.reps):
                    tr.append(timed([regs], stream, out))
                    ta.append(timed([asm], alloc, out))
                r, s = min(tr), min(ta)
                growth = "%.1f" % (s / last) if last else "-"
                last = s
                print("| %s | %d | %.4f | %.4f | %.3f | %s |" % (shape, size, r, s, s / r, growth), flush=True)


main()
