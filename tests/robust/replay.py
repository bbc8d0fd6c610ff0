#!/usr/bin/env python3
"""Replays a fuzzing corpus (tests/robust/corpus/PROG.tar.xz, the queues of the
long fuzzing runs minimized with afl-cmin, or a directory): every entry, run by the
program in a process of its own, ends as the program's contract says: corla-ops
and corla-regs with 0 or 111 and nothing on standard error; corla-asm also
with 1, and then with diagnostics on standard error and no output.

    replay.py [--timeout S] [--jobs N] ops|regs|asm PROGRAM CORPUS...

A directory's files are its entries (its subdirectories, such as a fuzzer
queue's .state, are not); a run past the time-out (120 s) fails.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tarfile


def check(prog, program, timeout, entry):
    path, data = entry
    try:
        p = subprocess.run([program], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return f'{path}: no end within {timeout} s'
    if p.returncode in (0, 111) and not p.stderr:
        return None
    if prog == 'asm' and p.returncode == 1 and p.stderr and not p.stdout:
        return None
    return f'{path}: status {p.returncode}, standard error {p.stderr[:300]!r}'


def read(corpus):
    """The entries of a corpus, as (name, bytes)."""
    if os.path.isdir(corpus):
        entries = []
        for name in sorted(os.listdir(corpus)):
            path = os.path.join(corpus, name)
            if os.path.isfile(path):
                with open(path, 'rb') as f:
                    entries.append((path, f.read()))
        return entries
    with tarfile.open(corpus) as tar:
        return sorted((m.name, tar.extractfile(m).read()) for m in tar if m.isfile())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--timeout', type=float, default=120)
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('prog', choices=('ops', 'regs', 'asm'))
    ap.add_argument('program')
    ap.add_argument('corpus', nargs='+')
    a = ap.parse_args()
    prog, program = a.prog, a.program
    corpus = ' '.join(a.corpus)
    entries = [e for c in a.corpus for e in read(c)]
    if not entries:
        sys.exit(f'{corpus} is empty')
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        failures = [r for r in pool.map(lambda e: check(prog, program, a.timeout, e), entries)
                    if r]
    print(f'corla-{prog}: {len(entries)} entries, {len(failures)} failures')
    if failures:
        print('\n'.join(failures[:40]))
        sys.exit(1)


if __name__ == '__main__':
    main()
