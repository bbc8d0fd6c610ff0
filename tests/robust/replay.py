#!/usr/bin/env python3
"""Replays a fuzzing corpus (tests/robust/corpus/PROG.tar.xz, the queues of the
long fuzzing runs minimized with afl-cmin, or a directory): every entry, run by the
program in a process of its own, ends as the program's contract says: corla-ops
and corla-regs with 0 or 111 and nothing on standard error; corla-asm also
with 1, and then with diagnostics on standard error and no output.

    replay.py ops|regs|asm PROGRAM CORPUS
"""

import concurrent.futures
import os
import subprocess
import sys
import tarfile


def check(prog, program, entry):
    path, data = entry
    try:
        p = subprocess.run([program], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=120)
    except subprocess.TimeoutExpired:
        return f'{path}: no end within 120 s'
    if p.returncode in (0, 111) and not p.stderr:
        return None
    if prog == 'asm' and p.returncode == 1 and p.stderr and not p.stdout:
        return None
    return f'{path}: status {p.returncode}, standard error {p.stderr[:300]!r}'


def main():
    prog, program, corpus = sys.argv[1:4]
    if os.path.isdir(corpus):
        entries = []
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), 'rb') as f:
                entries.append((name, f.read()))
    else:
        with tarfile.open(corpus) as tar:
            entries = sorted((m.name, tar.extractfile(m).read()) for m in tar if m.isfile())
    if not entries:
        sys.exit(f'{corpus} is empty')
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        failures = [r for r in pool.map(lambda e: check(prog, program, e), entries) if r]
    print(f'corla-{prog}: {len(entries)} entries, {len(failures)} failures')
    if failures:
        print('\n'.join(failures[:40]))
        sys.exit(1)


if __name__ == '__main__':
    main()
