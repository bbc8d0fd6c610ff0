#!/usr/bin/env python3
"""Mutated programs through the whole driver: never a crash or a hang.

usage: mutate.py CORLA SOURCE_DIR COUNT [SEED]

Each run takes the examples (and the three as routines of one file), applies
a few random edits (swap, drop, repeat or cut lines, replace a word by
another word of the programs or the description, insert a byte), and runs
corla -S on it. Every run must end within the time bound with status 0 and
an assembly output and no error, or status 1 with at least one located
error on standard error and no output file.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

corla, source, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
examples = []
for name in ["max", "sum", "cipher"]:
    with open(os.path.join(source, "examples", name + ".corla")) as f:
        examples.append(f.read().splitlines())
examples.append(sum(examples, []))
with open(os.path.join(source, "examples", "x86-64.desc")) as f:
    vocabulary = sorted(set(re.findall(r"[A-Za-z_0-9]+|[^\sA-Za-z_0-9:]", f.read())))
for lines in examples:
    for line in lines:
        vocabulary.extend(re.findall(r"[A-Za-z_0-9]+", line))


def mutate(lines):
    lines = list(lines)
    for _ in range(rng.randint(1, 4)):
        if not lines:
            lines.append(rng.choice(vocabulary))
            continue
        i = rng.randrange(len(lines))
        kind = rng.randrange(7)
        if kind == 0:
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif kind == 1:
            del lines[i]
        elif kind == 2:
            lines.insert(i, lines[i])
        elif kind == 3:
            lines = lines[:i]
        elif kind == 4:
            words = re.findall(r"[A-Za-z_0-9]+|\S|\s+", lines[i])
            if words:
                words[rng.randrange(len(words))] = rng.choice(vocabulary)
            lines[i] = "".join(words)
        elif kind == 5:
            at = rng.randint(0, len(lines[i]))
            lines[i] = lines[i][:at] + chr(rng.choice([9, 13, 35, 63, 127, 200, 58])) + lines[i][at:]
        else:
            lines.insert(i, rng.choice(["label done", "goto done", "leave", "enter g", "input a", "carry?"]))
    return lines


work = tempfile.mkdtemp()
failures = 0
statuses = {0: 0, 1: 0}
for n in range(count):
    program = os.path.join(work, "p.corla")
    text = "\n".join(mutate(rng.choice(examples))) + rng.choice(["\n", ""])
    with open(program, "w", encoding="latin-1") as f:
        f.write(text)
    out = os.path.join(work, "p.s")
    if os.path.exists(out):
        os.unlink(out)
    try:
        r = subprocess.run([corla, "-S", "-o", out, program], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        print(f"run {n}: no answer within 60 s:\n{text}")
        failures += 1
        continue
    err = r.stderr.decode(errors="replace")
    statuses[r.returncode] = statuses.get(r.returncode, 0) + 1
    ok = (r.returncode == 0 and os.path.exists(out) and " error: " not in err) or (
        r.returncode == 1 and not os.path.exists(out) and re.search(r"(^|\n)\S+(:\d+:\d+)?: error: ", err))
    if not ok:
        failures += 1
        print(f"run {n}: status {r.returncode}, stderr:\n{err[:2000]}\nprogram:\n{text}")
    leftovers = [f for f in os.listdir(work) if f not in ("p.corla", "p.s")]
    if leftovers:
        failures += 1
        print(f"run {n}: files left behind: {leftovers}")
        for f in leftovers:
            os.unlink(os.path.join(work, f))
print(f"compiled: {statuses[0]}, refused: {statuses[1]}")
print(f"{count - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
