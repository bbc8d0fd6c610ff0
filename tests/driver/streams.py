#!/usr/bin/env python3
"""The driver's streams against the filters', and its answers to hostile input.

usage: streams.py CORLA SOURCE_DIR

- --emit=regs of each example equals corla-ops | corla-regs over the
  description and the example; so do the same programs written with CRLF,
  without a final newline, and with comments on every line and lines of
  comments between them;
- a description with CRLF line endings reads as the same description;
- a file holding the three examples as three routines gives the three
  streams one after the other: each routine numbered and labelled as if alone;
- hostile files (NUL bytes, bytes that are no text, one huge line, a file
  past the size limit, an empty file, a long program) end in a located error
  or a correct result, within a time bound, with bounded diagnostics;
- usage errors exit 2, a missing program file 1; -o writes a file whole, and
  writes into an output that is no regular file instead of replacing it.
"""
import os
import subprocess
import sys
import tempfile

corla, source = sys.argv[1], sys.argv[2]
bindir = os.path.dirname(corla)
desc = os.path.join(source, "examples", "x86-64.desc")
examples = ["max", "sum", "cipher"]
failures = []
checks = 0


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def driver(args, stdin=b"", timeout=60):
    return subprocess.run([corla] + args, input=stdin, capture_output=True, timeout=timeout)


def pipeline(program):
    with open(desc, "rb") as f:
        text = f.read() + program
    ops = subprocess.run([os.path.join(bindir, "corla-ops")], input=text, capture_output=True, check=True)
    regs = subprocess.run([os.path.join(bindir, "corla-regs")], input=ops.stdout, capture_output=True, check=True)
    return regs.stdout


def emit(path, extra=()):
    return driver(["-m", desc, "--emit=regs", *extra, path])


work = tempfile.mkdtemp()


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# The examples, and the same programs in other spellings.
programs = {}
for name in examples:
    with open(os.path.join(source, "examples", name + ".corla"), "rb") as f:
        programs[name] = f.read()
    want = pipeline(programs[name])
    lines = programs[name].split(b"\n")
    variants = {
        "lf": programs[name],
        "crlf": programs[name].replace(b"\n", b"\r\n"),
        "no final newline": programs[name].rstrip(b"\n"),
        "comments": b"# " + name.encode() + b"\n\n" +
                    b"\n".join(l + b"   # " + l if l else l for l in lines) + b"\n  # the end\n",
    }
    for kind, data in variants.items():
        r = emit(write(name + ".corla", data))
        check(r.returncode == 0 and r.stderr == b"", f"{name} {kind}: status {r.returncode}, stderr {r.stderr[:300]!r}")
        check(r.stdout == want, f"{name} {kind}: the stream differs from corla-ops | corla-regs")

# A description with CRLF line endings reads as the same description.
with open(desc, "rb") as f:
    crlf_desc = write("crlf.desc", f.read().replace(b"\n", b"\r\n"))
r = driver(["-m", crlf_desc, "--emit=regs", os.path.join(source, "examples", "sum.corla")])
check(r.returncode == 0 and r.stdout == pipeline(programs["sum"]) and r.stderr == b"",
      f"CRLF description: status {r.returncode}, {r.stderr[:300]!r}")

# Three routines in one file: each as if it stood alone.
together = write("three.corla", b"\n".join(programs[n] for n in examples))
r = emit(together)
check(r.returncode == 0 and r.stderr == b"", f"three routines: status {r.returncode}, {r.stderr[:300]!r}")
check(r.stdout == b"".join(pipeline(programs[n]) for n in examples),
      "three routines: not the three streams of the routines alone")

r = driver(["-m", desc, "--emit=ops", together])


def ops(program):
    with open(desc, "rb") as f:
        return subprocess.run([os.path.join(bindir, "corla-ops")], input=f.read() + program,
                              capture_output=True, check=True).stdout


check(r.returncode == 0 and r.stdout == b"".join(ops(programs[n]) for n in examples),
      "three routines: --emit=ops is not the three operation streams")

# The same, with the routines' inputs named alike and one label name in two routines.
max2 = programs["max"].replace(b"enter max", b"enter max2")
r = emit(write("twice.corla", programs["max"] + max2))
check(r.returncode == 0 and r.stdout == pipeline(programs["max"]) + pipeline(max2) and r.stderr == b"",
      f"the same labels in two routines: {r.stderr[:300]!r}")


def located_error(r, name):
    err = r.stderr.decode(errors="replace")
    return r.returncode == 1 and r.stdout == b"" and err.startswith(name + ":") and ": error: " in err


# Hostile files.
path = write("nul.corla", b"enter f\nint64 a\x00b\n")
r = emit(path)
check(located_error(r, path) and ":2:8: error:" in r.stderr.decode() and "NUL" in r.stderr.decode(),
      f"NUL byte: {r.returncode} {r.stderr[:300]!r}")

garbage = bytes((i * 7919 + 13) % 256 for i in range(200000)).replace(b"\x00", b"\n")
path = write("garbage.corla", garbage)
r = emit(path)
check(r.returncode == 1 and r.stdout == b"" and b": error: " in r.stderr and len(r.stderr) < 20000,
      f"bytes that are no text: status {r.returncode}, {len(r.stderr)} bytes of diagnostics")

path = write("longline.corla", b"enter f\n" + b"a" * 5000000)
r = emit(path)
check(located_error(r, path) and len(r.stderr) < 5000, f"one huge line: {r.returncode}, {len(r.stderr)} bytes")

path = write("huge.corla", b"# nothing\n" * (7 << 20))
r = emit(path)
check(r.returncode == 1 and b"at most 64 MiB" in r.stderr, f"a file past the limit: {r.returncode} {r.stderr[:300]!r}")

path = write("empty.corla", b"")
r = emit(path)
check(located_error(r, path) and b"no line begins a routine" in r.stderr, f"empty file: {r.stderr[:300]!r}")

# A long straight program: allocated, all of it.
body = b"".join(b"s += x\n" for _ in range(20000))
long_program = programs["sum"].replace(b"s += x\n", body)
r = emit(write("long.corla", long_program), ())
check(r.returncode == 0 and r.stdout.count(b"\nop:s += x:<s#") == 20000,
      f"a long program: status {r.returncode}, {r.stderr[:300]!r}")

# Usage errors exit 2; a program file that is not there exits 1.
example = os.path.join(source, "examples", "max.corla")
usage = [
    ([], "no program file"),
    (["-x", example], "unknown option -x"),
    ([example, example], "more than one program file"),
    (["--emit=asm", example], "--emit takes ops, regs or map"),
    (["-S", "--emit=ops", example], "conflicting mode"),
    (["-o"], "needs a value"),
    (["-m", "no-such-machine", example], "no machine description named 'no-such-machine'"),
    (["-c", "-"], "-c with standard input needs -o"),
    (["-o", example, example], "would overwrite the program"),
]
for args, text in usage:
    r = driver(args)
    check(r.returncode == 2 and text.encode() in r.stderr and r.stdout == b"",
          f"usage {args}: status {r.returncode}, {r.stderr[:200]!r}")
r = driver([os.path.join(work, "missing.corla")])
check(r.returncode == 1 and b"missing.corla: error: cannot open" in r.stderr, f"missing file: {r.stderr!r}")
for flag in ["-h", "--help"]:
    r = driver([flag])
    check(r.returncode == 0 and r.stdout.startswith(b"usage: corla"), f"{flag}: {r.returncode}")
r = driver(["--version"])
check(r.returncode == 0 and r.stdout.startswith(b"corla "), f"--version: {r.stdout!r}")

# -o writes the same stream as standard output, and the default machine is x86-64.
out = os.path.join(work, "max.regs")
r = driver(["--emit=regs", "-o", out, example])
with open(out, "rb") as f:
    check(r.returncode == 0 and f.read() == pipeline(programs["max"]), "-o and the default machine")

# An output that is no regular file (here a pipe) is written to, not replaced.
import stat
import threading
fifo = os.path.join(work, "fifo")
os.mkfifo(fifo)
received = []
reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()))
reader.start()
r = driver(["--emit=regs", "-o", fifo, example])
reader.join(30)
check(r.returncode == 0 and received == [pipeline(programs["max"])] and stat.S_ISFIFO(os.stat(fifo).st_mode),
      f"-o a pipe: status {r.returncode}, {r.stderr[:200]!r}")

print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
