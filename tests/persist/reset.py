#!/usr/bin/env python3
"""The reset test: a corpus run one input after another in one process by the
in-process runner gives, for each input, byte for byte the output, standard
error and exit status of a fresh process of the program.

    reset.py ops|regs|asm PROGRAM RUNNER CORLA-OPS CORLA-REGS

The corpus is built from the fixture inputs, the examples and the robustness
generators, among them inputs that end with 111 and error lines (and, for
corla-asm, refused streams that end with 1). It runs in four orders: forward,
reverse, shuffled and each input twice in a row. Where the heap can be
measured (builds without AddressSanitizer), the corpus also runs twice over in
one process, and the bytes in use after the reset of each input must be the
same after every reset: a run that kept memory would make them grow. And
there the bytes of every process-wide variable (the data and bss of the
runner) must be after each reset what they were before the first run, but for
the tables filled once on first use: so a variable the reset leaves out shows
even where no input of the corpus would behave differently for it.

Memory exhaustion: the largest inputs also run with the address space limited
to a little more than the runner has mapped, each before another input; these
must end with 0 or 111 (or 1 for corla-asm), at least one with 111, and the
input after each must still give what a fresh process gives.
"""

import glob
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SRC, 'tests', 'robust'))
import gen  # noqa: E402

# Inputs from the robustness table larger than this stay out: the reset is
# what is tested, and the table runs them on their own.
MOST = 300_000


# The address-space limits (MiB more than the runner has mapped) of the
# exhaustion runs.
LIMITS = [1, 2, 4, 8, 16, 32]


def tablerows(kinds):
    """(name, generated input) of the rows of the robustness table whose
    program is one of kinds, small enough."""
    rows = []
    for line in open(os.path.join(SRC, 'tests', 'robust', 'table.txt')):
        words = line.split()
        if not words or words[0].startswith('#') or words[1] not in kinds:
            continue
        if words[4] == 'directory':
            continue
        try:
            data = gen.generate(words[4], words[5:])
        except Exception as e:  # a generator that needs a build: not part of this corpus
            raise SystemExit(f'{words[0]}: {e}')
        if len(data) <= MOST:
            rows.append((words[1], words[0], data))
    return rows


# Tables filled once, on first use, with what never changes after (with the
# guard variable of a static that has one).
FILLED_ONCE = ('kinds()::table', 'kinds()::ready',
               'kindof(std::basic_string_view<char, std::char_traits<char> >)::kinds')


def symbols(binary):
    """(offset from __data_start, size, name) of the variables of binary."""
    out = subprocess.run(['nm', '-C', '-S', '--defined-only', binary],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    syms, base = [], None
    for line in out.splitlines():
        p = line.split(None, 3)
        if len(p) == 3 and p[2] == '__data_start':
            base = int(p[0], 16)
        if len(p) == 4 and p[2] in 'bBdD':
            syms.append((int(p[0], 16), int(p[1], 16), p[3]))
    return [(a - base, size, name) for a, size, name in syms]


def variable(syms, offset):
    for a, size, name in syms:
        if a <= offset < a + size:
            return name
    return f'the bytes at offset {offset}'


def run(cmd, data):
    p = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr


def corpus(prog, opsbin, regsbin):
    """(name, input) pairs."""
    items = []
    fixture = gen.fixture_input

    def add(name, data):
        items.append((name, data))

    def through(data, *bins):
        for b in bins:
            data = run([b], data)[1]
        return data

    examples = sorted(glob.glob(os.path.join(SRC, 'examples', '*.corla')))
    desc = open(os.path.join(SRC, 'examples', 'x86-64.desc'), 'rb').read()
    if prog == 'ops':
        for f in sorted(glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'ops', '*.in')) +
                        glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'ops', '*.parts')) +
                        glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'pipe', '*.in')) +
                        glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'pipe', '*.parts'))):
            add(os.path.relpath(f, SRC), fixture(f))
        for f in examples:
            add(os.path.relpath(f, SRC), desc + open(f, 'rb').read())
        for kind, name, data in tablerows({'ops', 'pipe', 'pipeasm'}):
            add('table:' + name, data)
    elif prog == 'regs':
        for f in sorted(glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'regs', '*.in')) +
                        glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'regs', '*.parts')) +
                        glob.glob(os.path.join(SRC, 'tests', 'setview', '*.in')) +
                        glob.glob(os.path.join(SRC, 'tests', 'setview', '*.parts'))):
            add(os.path.relpath(f, SRC), fixture(f))
        for f in sorted(glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'pipe', '*.in')) +
                        glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'pipe', '*.parts'))):
            add(os.path.relpath(f, SRC) + '|ops', through(fixture(f), opsbin))
        for f in examples:
            add(os.path.relpath(f, SRC) + '|ops', through(desc + open(f, 'rb').read(), opsbin))
        for kind, name, data in tablerows({'regs', 'pipe', 'regsasm'}):
            add('table:' + name, through(data, opsbin) if kind == 'pipe' else data)
    else:
        for f in sorted(glob.glob(os.path.join(SRC, 'tests', 'asm', 'fixtures', '*.stream')) +
                        glob.glob(os.path.join(SRC, 'tests', 'asm', 'fixtures', '*.in')) +
                        glob.glob(os.path.join(SRC, 'tests', 'fixtures', 'regs', '*.out'))):
            add(os.path.relpath(f, SRC), open(f, 'rb').read())
        for f in sorted(glob.glob(os.path.join(SRC, 'tests', 'asm', 'fixtures', '*.corla')) +
                        glob.glob(os.path.join(SRC, 'tests', 'driver', 'asm', '*.corla')) +
                        examples):
            add(os.path.relpath(f, SRC) + '|ops|regs',
                through(desc + open(f, 'rb').read(), opsbin, regsbin))
        for kind, name, data in tablerows({'asm', 'regsasm', 'pipeasm'}):
            bins = {'asm': (), 'regsasm': (regsbin,), 'pipeasm': (opsbin, regsbin)}[kind]
            add('table:' + name, through(data, *bins))
    return items


def main():
    prog, program, runner, opsbin, regsbin = sys.argv[1:6]
    # The generators of allocated streams run the filters, as the table's
    # runner has them.
    os.environ['CORLA_OPS'] = os.path.abspath(opsbin)
    os.environ['CORLA_REGS'] = os.path.abspath(regsbin)
    items = corpus(prog, opsbin, regsbin)
    statuses = {0, 111} if prog == 'regs' else {0, 1} if prog == 'asm' else {0}
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for k, (name, data) in enumerate(items):
            path = os.path.join(tmp, f'input{k}')
            with open(path, 'wb') as f:
                f.write(data)
            paths.append(path)
        # Each fresh process writes to a file, as the runner does, so that
        # standard output is buffered alike.
        fresh = []
        seen = set()
        for path in paths:
            with open(path, 'rb') as i, open(path + '.out', 'wb') as o, \
                    open(path + '.err', 'wb') as e:
                status = subprocess.run([program], stdin=i, stdout=o, stderr=e).returncode
            result = (status, open(path + '.out', 'rb').read(), open(path + '.err', 'rb').read())
            fresh.append(result)
            seen.add(status)
        missing = statuses - seen
        if missing:
            sys.exit(f'the corpus has no input that ends with {sorted(missing)}')

        n = len(paths)
        # The largest inputs, under a sweep of limits, each followed by the
        # next regular input.
        largest = sorted(range(n), key=lambda k: -len(items[k][1]))[:4]
        limits = [f'limit={m << 20}:{paths[k]}' for k in largest for m in LIMITS]
        shuffled = list(range(n))
        random.Random(19).shuffle(shuffled)
        orders = {
            'forward': list(range(n)),
            'reverse': list(range(n))[::-1],
            'shuffled': shuffled,
            'twice': [k for k in range(n) for _ in (0, 1)],
            'forward twice over': list(range(n)) * 2,
            'after exhaustion': [x for j, l in enumerate(limits) for x in (l, j % n)],
        }
        failures = []
        exhausted = 0
        syms = symbols(runner)
        for order, seq in orders.items():
            heaps = {}  # bytes in use after a reset -> where first seen
            out = os.path.join(tmp, order.replace(' ', '-'))
            os.mkdir(out)
            # Without the per-thread cache the allocator counts every free
            # block as free, so the bytes in use are exact.
            env = dict(os.environ, GLIBC_TUNABLES='glibc.malloc.tcache_count=0')
            p = subprocess.run([runner, out] + [k if isinstance(k, str) else paths[k] for k in seq],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            if p.returncode != 0:
                sys.exit(f'{order}: the runner ended with {p.returncode}: {p.stderr.decode()[-2000:]}')
            for j, k in enumerate(seq):
                base = os.path.join(out, str(j))
                status = int(open(base + '.status').read())
                got = (status, open(base + '.out', 'rb').read(), open(base + '.err', 'rb').read())
                heap = int(open(base + '.heap').read())
                for line in open(base + '.state'):
                    offset = int(line.split()[0])
                    var = variable(syms, offset)
                    if var.removeprefix('guard variable for ') not in FILLED_ONCE:
                        failures.append(f'{order}: after {k if isinstance(k, str) else items[k][0]}:'
                                        f' {var} is not what it was before the first run')
                name = k if isinstance(k, str) else items[k][0]
                if heap != -1:
                    heaps.setdefault(heap, f'after {name}')
                if isinstance(k, str):
                    exhausted += status == 111
                    if status not in statuses | {111} or (prog != 'asm' and got[2]):
                        failures.append(f'{order}: {name}: status {status}, standard error '
                                        f'{got[2][:200]!r}')
                    continue
                if got != fresh[k]:
                    what = [w for w, a, b in zip(('status', 'output', 'standard error'), got,
                                                 fresh[k]) if a != b]
                    before = seq[j - 1] if j else None
                    failures.append(f'{order}: input {j} ({name}, after '
                                    f'{before if isinstance(before, str) else items[before][0] if j else "nothing"}): '
                                    f'{", ".join(what)} differ from a fresh process '
                                    f'(status {status}, fresh {fresh[k][0]})')
            if len(heaps) > 1:
                failures.append(f'{order}: the heap after a reset differs: ' +
                                '; '.join(f'{h} bytes {where}' for h, where in sorted(heaps.items())))
        if not exhausted and heaps:
            failures.append('no run under a memory limit ended with 111')
        print(f'corla-{prog}: {n} inputs (statuses {sorted(seen)}), {len(orders)} orders, '
              f'{sum(len(s) for s in orders.values())} runs in process, {exhausted} '
              f'of {len(limits)} under a memory limit ended with 111')
        if failures:
            print('\n'.join(failures[:40]))
            print(f'{len(failures)} failures')
            sys.exit(1)


if __name__ == '__main__':
    main()
