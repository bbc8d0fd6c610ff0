#!/usr/bin/env python3
"""Run test of corla-asm: one program through corla-ops, corla-regs and
corla-asm, assembled and linked with its C harness (harness/NAME.c, and
harness/NAME.s when the call needs a trampoline), which calls the routine on
many inputs and compares each result with a C implementation.

  run.py SRCDIR OPS REGS ASM NAME

NAME is an example of examples/ (max, sum, cipher), features (the program of
tests/fixtures/pipe/x86-64-features.in), or a program of programs/. Names
joined by + are allocated one by one and their streams concatenated, and the
harness is harness/NAME.c with the whole name. harness/checkcall.s, the call
that checks the preserved registers, is linked with every harness. The
description is always examples/x86-64.desc as it is now."""

import os
import subprocess
import sys
import tempfile


def program(src, name):
    here = os.path.dirname(os.path.abspath(__file__))
    mine = os.path.join(here, "programs", name + ".corla")
    if os.path.exists(mine):
        return open(mine).read()
    if name == "features":
        text = open(os.path.join(src, "tests/fixtures/pipe/x86-64-features.in")).read()
        return text[text.index("\n:\n") + 3:]
    return open(os.path.join(src, "examples", name + ".corla")).read()


def main():
    src, ops, regs, asm, name = sys.argv[1:6]
    here = os.path.dirname(os.path.abspath(__file__))
    desc = open(os.path.join(src, "examples/x86-64.desc")).read()
    stream = b""
    for part in name.split("+"):
        chunk = (desc + program(src, part)).encode()
        for prog in (ops, regs):
            r = subprocess.run([prog], input=chunk, capture_output=True, timeout=60)
            if r.returncode != 0:
                sys.exit(f"{prog} ended with {r.returncode}")
            chunk = r.stdout
        stream += chunk
    r = subprocess.run([asm], input=stream, capture_output=True, timeout=60)
    if r.returncode != 0 or r.stderr:
        sys.exit(f"corla-asm ended with {r.returncode}:\n{r.stderr.decode()}")
    with tempfile.TemporaryDirectory() as tmp:
        s = os.path.join(tmp, name + ".s")
        open(s, "wb").write(r.stdout)
        sources = [os.path.join(here, "harness", name + ".c"), s, os.path.join(here, "harness", "checkcall.s")]
        trampoline = os.path.join(here, "harness", name + ".s")
        if os.path.exists(trampoline):
            sources.append(trampoline)
        exe = os.path.join(tmp, name)
        c = subprocess.run(["gcc", "-O1", "-o", exe] + sources, capture_output=True, text=True)
        if c.returncode != 0:
            sys.exit("gcc failed:\n" + c.stderr + "\nthe assembly:\n" + r.stdout.decode())
        run = subprocess.run([exe], capture_output=True, text=True, timeout=120)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            sys.exit(f"{name}: the routine and the C implementation differ; the assembly:\n" + r.stdout.decode())


main()
