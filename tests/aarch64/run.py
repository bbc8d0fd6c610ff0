#!/usr/bin/env python3
"""Run test of the AArch64 description: one program through corla-ops,
corla-regs and corla-asm with examples/aarch64.desc, assembled with
aarch64-linux-gnu-as, linked with aarch64-linux-gnu-gcc against its C harness
(harness/NAME.c) and ../run/aarch64/tramp.S, the call that checks x19 to
x28 and sp, and run under qemu-aarch64. The harness calls the routine on many
inputs and compares each result with a C implementation.

  run.py SRCDIR OPS REGS ASM NAME [CORLA]

NAME is a program of examples/aarch64/ or of programs/. With CORLA, the
driver, the object comes from `corla -m aarch64 -c` instead, which finds the
description by its name and runs the assembler that it names."""

import os
import re
import subprocess
import sys
import tempfile

SYSROOT = "/usr/aarch64-linux-gnu"


def main():
    src, ops, regs, asm, name = sys.argv[1:6]
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "programs", name + ".corla")
    if not os.path.exists(path):
        path = os.path.join(src, "examples/aarch64", name + ".corla")
    chunk = (open(os.path.join(src, "examples/aarch64.desc")).read() + open(path).read()).encode()
    for prog in (ops, regs):
        r = subprocess.run([prog], input=chunk, capture_output=True, timeout=60)
        if r.returncode != 0:
            sys.exit(f"{prog} ended with {r.returncode}")
        chunk = r.stdout
    r = subprocess.run([asm, "--source", path], input=chunk, capture_output=True, timeout=60)
    if r.returncode != 0 or r.stderr:
        sys.exit(f"corla-asm ended with {r.returncode}:\n{r.stderr.decode()}")
    driver = sys.argv[6] if len(sys.argv) > 6 else None
    # qemu-aarch64 does not fault on a misaligned sp, so the alignment of
    # every frame is checked in the text.
    for line in r.stdout.decode().split("\n"):
        m = re.fullmatch(r"\s*(?:sub|add) sp,sp,#(\d+)", line)
        if m and int(m.group(1)) % 16:
            sys.exit(f"{name}: a frame that leaves sp misaligned: {line.strip()}")
    with tempfile.TemporaryDirectory() as tmp:
        s = os.path.join(tmp, name + ".s")
        open(s, "wb").write(r.stdout)
        o = os.path.join(tmp, name + ".o")
        if driver:
            a = subprocess.run([driver, "-m", "aarch64", "-c", "-o", o, path], capture_output=True, text=True)
        else:
            a = subprocess.run(["aarch64-linux-gnu-as", "-o", o, s], capture_output=True, text=True)
        if a.returncode != 0 or a.stderr:
            sys.exit("the object failed:\n" + a.stderr + "\nthe assembly:\n" + r.stdout.decode())
        exe = os.path.join(tmp, name)
        sources = [os.path.join(here, "harness", name + ".c"), o, os.path.join(here, "../run/aarch64/tramp.S")]
        c = subprocess.run(["aarch64-linux-gnu-gcc", "-O1", "-Wall", "-o", exe] + sources,
                           capture_output=True, text=True)
        if c.returncode != 0:
            sys.exit("aarch64-linux-gnu-gcc failed:\n" + c.stderr)
        run = subprocess.run(["qemu-aarch64", "-L", SYSROOT, exe], capture_output=True, text=True, timeout=300)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            sys.exit(f"{name}: the routine and the C implementation differ (exit {run.returncode}); "
                     "the assembly:\n" + r.stdout.decode())


main()
