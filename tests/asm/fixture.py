#!/usr/bin/env python3
"""Fixture of corla-asm: runs one input and compares what corla-asm writes.

  fixture.py FIXTURE SRCDIR OPS REGS ASM

The input is fixtures/NAME with one of the endings
  .corla   a program: examples/x86-64.desc and the program through corla-ops
           and corla-regs; lines %% split it into programs allocated one by
           one, whose streams are concatenated
  .in      the whole input of corla-ops (a description of its own)
  .stream  the input of corla-asm itself
and the expected result NAME.s (standard output, exit 0, nothing on standard
error; for a .corla program, as must also take it) or NAME.err (standard error, exit 1, nothing on standard output).
NAME.args holds extra arguments of corla-asm, one per line. corla-asm runs in
the fixture's directory, so --source takes the fixture's file name."""

import os
import subprocess
import sys


def run(argv, data):
    r = subprocess.run(argv, input=data, capture_output=True, timeout=60)
    if r.returncode != 0:
        sys.exit(f"{argv[0]} ended with {r.returncode}: {r.stderr.decode()}")
    return r.stdout


def main():
    fixture, src, ops, regs, asm = sys.argv[1:6]
    base, ending = os.path.splitext(fixture)
    text = open(fixture, "rb").read()
    if ending == ".stream":
        stream = text
    elif ending == ".in":
        stream = run([regs], run([ops], text))
    else:
        desc = open(os.path.join(src, "examples/x86-64.desc"), "rb").read()
        stream = b"".join(run([regs], run([ops], desc + chunk))
                          for chunk in text.replace(b"\n%%\n", b"\n\0").split(b"\0"))
    args = []
    if os.path.exists(base + ".args"):
        args = open(base + ".args").read().split("\n")
        args = [a for a in args if a]
    r = subprocess.run([os.path.abspath(asm)] + args, input=stream, capture_output=True, timeout=60,
                       cwd=os.path.dirname(os.path.abspath(fixture)))
    fail = False
    if os.path.exists(base + ".err"):
        want, got, wantstatus, other = open(base + ".err", "rb").read(), r.stderr, 1, r.stdout
    else:
        want, got, wantstatus, other = open(base + ".s", "rb").read(), r.stdout, 0, r.stderr
    if r.returncode != wantstatus:
        print(f"exit status {r.returncode}, expected {wantstatus}")
        fail = True
    if got != want:
        print("expected:\n" + want.decode(errors="replace") + "\ngot:\n" + got.decode(errors="replace"))
        fail = True
    if ending == ".corla" and wantstatus == 0 and r.returncode == 0:
        a = subprocess.run(["as", "-o", os.devnull, "-"], input=r.stdout, capture_output=True)
        if a.returncode != 0:
            print("as refuses the output:\n" + a.stderr.decode())
            fail = True
    if other:
        print("the other stream is not empty:\n" + other.decode(errors="replace")[:2000])
        fail = True
    sys.exit(1 if fail else 0)


main()
