"""corla-regs on the stream shapes whose register conflicts, held as pairs,
grew with the square of the stream.

    cliffs.py REGS SHAPE LINES

SHAPE is one of
  deadstores  one block of LINES lines, most of them a store that is never
              read, so that each value stays live to the end of the block
  manylive    LINES / 5 values made live one after another and kept live
              together through the rest of the block

The run must end with 0, nothing on standard error, two output lines per
input line, within a bound of processor time and under a limit of the
address space (so that a return of the square fails at once instead of
filling the machine's memory). The bounds are linear in LINES, with room
for a loaded machine: 20 us of processor time and 2 KB of address space a
line, over what an empty stream takes.
"""

import os
import random
import resource
import subprocess
import sys

TIME_PER_LINE = 20e-6
SPACE_PER_LINE = 2048
BASE_TIME = 0.5
BASE_SPACE = 256 << 20


def prologue(out, names, inputs):
    out.append(b'enter:f:')
    out.append(b'op:enter f:vmap/f=f:')
    for v in names:
        out.append(b'type:' + v + b':int64:')
        out.append(b'op:int64 ' + v + b':vmap/r=' + v + b':')
    for i, v in enumerate(inputs):
        out.append(b'inputreg:' + v + b':int64#%d:' % (i + 1))
        out.append(b'op:input ' + v + b':vmap/r=' + v + b':')


def epilogue(out):
    out += [b'outputreg:s0:int64#1:', b'op:output s0:vmap/r=s0:', b'leave:', b'op:leave:']


def add(out, dst, src):
    out.append(b'op:%s += %s:<%s:inplace>%s:<%s:' % (dst, src, dst, dst, src))


def deadstores(lines, r):
    state = [b's%d' % i for i in range(4)]
    dead = [b'd%d' % i for i in range(16)]
    out = []
    prologue(out, state + dead, state)
    while len(out) < lines - 4:
        if r.random() < 0.9:
            d = r.choice(dead)
            out.append(b'op:%s = %d:>%s:' % (d, r.randrange(1000), d))
        else:
            a, b = r.sample(state, 2)
            add(out, a, b)
    epilogue(out)
    return out


def manylive(lines, r):
    values = [b'v%d' % i for i in range(lines // 5)]
    state = [b's%d' % i for i in range(4)]
    out = []
    prologue(out, state + values, state)
    for v in values:
        out.append(b'op:%s = %s + %s:<%s:<%s:>%s:' % (v, b's1', b's2', b's1', b's2', v))
    while len(out) < lines - 4 - len(values):
        add(out, r.choice(values), r.choice(values))
    for v in values:
        add(out, b's0', v)
    epilogue(out)
    return out


SHAPES = {'deadstores': deadstores, 'manylive': manylive}


def main(argv):
    regs, shape, lines = argv[0], argv[1], int(argv[2])
    data = b''.join(x + b'\n' for x in SHAPES[shape](lines, random.Random(shape)))
    space = BASE_SPACE + SPACE_PER_LINE * lines
    bound = BASE_TIME + TIME_PER_LINE * lines

    def setlimit():
        resource.setrlimit(resource.RLIMIT_AS, (space, space))

    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    p = subprocess.run([regs], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       preexec_fn=setlimit, timeout=max(60, bound * 20))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    took = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    faults = []
    if p.returncode != 0:
        faults.append('exit status %d under an address space of %d MB' % (p.returncode,
                                                                         space >> 20))
    if p.stderr:
        faults.append('standard error: %r' % p.stderr[:200])
    want = 2 * data.count(b'\n')
    if p.returncode == 0 and p.stdout.count(b'\n') != want:
        faults.append('%d output lines, not %d' % (p.stdout.count(b'\n'), want))
    if took > bound:
        faults.append('%.2f s of processor time, more than %.2f s' % (took, bound))
    print('%s, %d lines: %.2f s, peak %d KB' % (shape, lines, took, after.ru_maxrss))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
