#!/usr/bin/env python3
"""Mutation test of the check of the allocation in corla-asm.

Builds allocated streams at test time: the examples, the program of the
feature fixture, the programs of tests/asm/programs (one routine each, and
max+sum as two streams in one), programs of bench/gen.py, and, when the
source tree has it, programs of the random-program generator
tests/run/gen.py. Every stream must pass the check unchanged, through
corla-asm itself and through corla-asm-mutate, which then changes it in one
place at a time (see mutate.cpp) and must see every change refused.

  run.py SRCDIR OPS REGS ASM MUTATE [--generated N] [--gen GEN.py] [--gen-desc DESC] [--most N]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile


def pipe(tools, text):
    data = text.encode()
    for prog in (tools.ops, tools.regs):
        r = subprocess.run([prog], input=data, capture_output=True, timeout=120)
        if r.returncode != 0:
            raise RuntimeError("%s ended with %d" % (prog, r.returncode))
        data = r.stdout
    return data


def streams(tools):
    src = tools.src
    desc = open(os.path.join(src, "examples/x86-64.desc")).read()
    for name in ("max", "sum", "cipher", "chacha20", "mul256"):
        yield name, pipe(tools, desc + open(os.path.join(src, "examples", name + ".corla")).read())
    yield "features", pipe(tools, desc + open(os.path.join(src, "tests/fixtures/pipe/x86-64-features.corla")).read())
    adesc = open(os.path.join(src, "examples/aarch64.desc")).read()
    for name in ("max", "sum", "quarterround", "mul256"):
        yield "aarch64-" + name, pipe(tools, adesc + open(os.path.join(src, "examples/aarch64", name + ".corla")).read())
    programs = os.path.join(src, "tests/asm/programs")
    for name in sorted(os.listdir(programs)):
        if name.endswith(".corla"):
            yield name[:-6], pipe(tools, desc + open(os.path.join(programs, name)).read())
    yield "max+sum", b"".join(pipe(tools, desc + open(os.path.join(src, "examples", n + ".corla")).read())
                              for n in ("max", "sum"))
    bench = os.path.join(src, "bench/gen.py")
    with tempfile.TemporaryDirectory() as tmp:
        corla, ll = os.path.join(tmp, "p.corla"), os.path.join(tmp, "p.ll")
        for shape, size in (("straight", 300), ("loops", 300), ("branchy", 300), ("wide", 1000)):
            for seed in (1, 2):
                for extra in ([], ["--unassigned"]):
                    subprocess.run([sys.executable, bench, shape, str(size), "--seed", str(seed), "--corla", corla,
                                    "--ll", ll] + extra, check=True)
                    yield "bench-%s-%d%s" % (shape, seed, "-u" if extra else ""), pipe(tools, open(corla).read())
    if tools.gen and os.path.exists(tools.gen):
        gendesc = open(tools.gendesc).read()
        for seed in range(1, tools.generated + 1):
            r = subprocess.run([sys.executable, tools.gen, "show", str(seed), "--desc", tools.gendesc],
                               capture_output=True, text=True, check=True)
            program = r.stdout.split("\n/* C equivalent */")[0]
            parts = re.split(r"\n(?=enter )", program)
            yield "gen-%d" % seed, b"".join(pipe(tools, gendesc + p.rstrip("\n") + "\n") for p in parts)


def refusal(tools):
    """A read from a register that its value is not in: corla-asm refuses
    the stream with the diagnostic of an internal fault, writes nothing on
    standard output and exits 1; with --no-validate it assembles it."""
    src = tools.src
    stream = pipe(tools, open(os.path.join(src, "examples/x86-64.desc")).read() +
                  open(os.path.join(src, "examples/max.corla")).read()).decode()
    bad = re.sub(r"^(op:r = b:>r#\d+=int64#\d+:<b#\d+=)int64#\d+", r"\1int64#9", stream, count=1, flags=re.M)
    if bad == stream:
        return ["the line r = b of max was not found"]
    problems = []
    r = subprocess.run([tools.asm], input=bad.encode(), capture_output=True, timeout=60)
    err = r.stderr.decode()
    want = re.compile(r"^<stdin>:12:1: error: the register allocation does not hold: .*int64#9.*"
                      r"this is an internal fault of corla, please report it with the input "
                      r"\(program line 12: r = b\)$", re.M)
    if r.returncode != 1 or r.stdout or not want.search(err):
        problems.append("refusal of a wrong register: exit %d, %d bytes out, stderr:\n%s" % (
            r.returncode, len(r.stdout), err))
    r = subprocess.run([tools.asm, "--no-validate"], input=bad.encode(), capture_output=True, timeout=60)
    if r.returncode != 0 or b"movq %r11,%rax" not in r.stdout:
        problems.append("--no-validate: exit %d, stderr:\n%s" % (r.returncode, r.stderr.decode()))
    return problems


def main():
    p = argparse.ArgumentParser()
    for name in ("src", "ops", "regs", "asm", "mutate"):
        p.add_argument(name)
    p.add_argument("--generated", type=int, default=30)
    p.add_argument("--most", type=int, default=1000000, help="mutations of each kind per stream at most")
    p.add_argument("--gen")
    p.add_argument("--gen-desc", dest="gendesc")
    tools = p.parse_args()
    if not tools.gen:
        tools.gen = os.path.join(tools.src, "tests/run/gen.py")
    if not tools.gendesc:
        tools.gendesc = os.path.join(tools.src, "examples/x86-64.desc")
    totals = {}
    passed = failed = 0
    problems = refusal(tools)
    for p in problems:
        print("FAIL " + p)
    for number, (name, stream) in enumerate(streams(tools)):
        problems = []
        a = subprocess.run([tools.asm], input=stream, capture_output=True, timeout=120)
        if b"internal fault" in a.stderr:
            problems.append("corla-asm refuses the allocation:\n" + a.stderr.decode())
        m = subprocess.run([tools.mutate, str(number + 1), str(tools.most)], input=stream, capture_output=True, timeout=600)
        mout, merr = m.stdout.decode(), m.stderr.decode()
        out = mout.strip().split("\n")
        counts = re.findall(r"(\w+) (\d+)/(\d+)", out[-1]) if out[-1].startswith("passed unchanged") else []
        if m.returncode != 0 or not counts:
            problems.append(mout + merr)
        for kind, caught, tried in counts:
            t = totals.setdefault(kind, [0, 0])
            t[0] += int(caught)
            t[1] += int(tried)
        if problems:
            failed += 1
            print("FAIL %s:\n%s" % (name, "\n".join(problems)))
        else:
            passed += 1
            print("ok %s: %s" % (name, out[-1]))
    caught = sum(t[0] for t in totals.values())
    tried = sum(t[1] for t in totals.values())
    print("streams passed unchanged: %d of %d; mutations tried %d, caught %d (%s)" % (
        passed, passed + failed, tried, caught,
        ", ".join("%s %d/%d" % (k, t[0], t[1]) for k, t in totals.items())))
    if failed or problems or caught != tried:
        sys.exit(1)
    if tried < 1000:
        sys.exit("fewer than 1000 mutations")


if __name__ == "__main__":
    main()
