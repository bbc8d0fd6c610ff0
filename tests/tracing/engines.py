"""Runs the two engines of corla-regs (tracing, numbering and assignment) on
the same streams and requires the same result from both: standard output and
exit status byte for byte, nothing on standard error, and the same trace sets
(finalreads, blockvisible, blocklive, values).

    engines.py fixtures DIR OPS FAST LITERAL FASTVIEW LITERALVIEW [LINES]
        every input under DIR/fixtures (regs, pipe: through OPS first) and
        DIR/setview; with LINES, only the streams of at most LINES lines
        (the sanitizer build: the literal engine, whose time grows far
        faster than the stream, takes minutes there on the longest fixture
        stream)
    engines.py sane COUNT SEED FAST LITERAL FASTVIEW LITERALVIEW
        COUNT generated streams shaped as corla-ops writes them: functions
        with branches, loops, joins, dead stores, flags, float80 values,
        register limits, variables read and never assigned, several entries
    engines.py hostile COUNT SEED FAST LITERAL FASTVIEW LITERALVIEW
        COUNT streams of random lines of every kind: labels on several lines,
        unknown labels, kills, one-line blocks, odd and empty variables
    engines.py cliffs COUNT SEED FAST LITERAL FASTVIEW LITERALVIEW
        COUNT generated streams of the shapes that the assignment must
        handle without growing with the square of the stream: long blocks
        of mostly dead stores, and hundreds of values live at once (inside
        a loop, so that each is live again in every block it enters), with
        register limits and input registers among them
    engines.py write sane|hostile|cliffs SEED K FILE
        writes stream K of a run with SEED

FAST is the shipped corla-regs, LITERAL the build with the reference engine
(regs/ref/); the views are the same two built with a trace view, which
writes the trace sets before the output. The views run on every stream; the shipped
pair on every fixture and on every eighth generated stream. Stream K of a
run is made from SEED and K alone.
"""

import concurrent.futures
import os
import random
import subprocess
import sys


def lines(items):
    return b''.join(x + b'\n' for x in items)


# ---------------------------------------------------------------------------
# Streams as corla-ops writes them


class Sane:
    """One generated program: a few functions over shared declarations."""

    def __init__(self, r):
        self.r = r
        self.out = []
        self.ints = [b'v%d' % i for i in range(r.randint(2, 14))]
        self.floats = [b'f%d' % i for i in range(r.randint(0, 3))]
        self.flags = [b'?carry', b'?zero'][:r.randint(0, 2)]
        # Variables that are read and never assigned.
        self.ghosts = r.sample(self.ints, min(len(self.ints) - 1, r.choice((0, 0, 1, 1, 2))))
        self.written = [v for v in self.ints if v not in self.ghosts]
        # Where the ghosts are read besides the random reads: at the begin and
        # end of each function, at the top of each loop, or nowhere else.
        self.ghostreads = r.choice(('edges', 'loops', 'random'))
        self.labels = 0

    def emit(self, *ls):
        self.out.extend(ls)

    def label(self):
        self.labels += 1
        return self.labels

    def op(self, text, reads=(), writes=(), inplace=(), extra=()):
        items = [b'<' + v for v in reads] + [b'inplace>' + v for v in inplace] + \
                [b'>' + v for v in writes] + list(extra)
        self.emit(b'op:' + text + b':' + b''.join(i + b':' for i in items))

    def flagitem(self):
        if not self.flags:
            return []
        f = self.r.choice(self.flags)
        return [b'>' + f] if self.r.random() < 0.6 else [b'kill>' + f]

    def jump(self, kind, target, reads=()):
        items = b''.join(b'<' + v + b':' for v in reads) + b'asm/j ._f:vmap/f=' + target + b':'
        self.emit(kind + b':' + target + b':' + items,
                  b'op:goto ' + target + b':' + items)

    def place(self, target):
        self.emit(b'label:' + target + b':', b'op:label ' + target + b':vmap/f=' + target + b':')

    def condition(self):
        """Reads that decide a branch: a flag, or a variable."""
        r = self.r
        if self.flags and r.random() < 0.6:
            a, b = r.choice(self.ints), r.choice(self.ints)
            f = r.choice(self.flags)
            self.op(b'cmp ' + a + b' ' + b, reads=(a, b), extra=[b'>' + f])
            return [f]
        return [r.choice(self.ints)]

    def simple(self):
        r = self.r
        a, b, c = r.choice(self.ints), r.choice(self.ints), r.choice(self.written)
        x = r.random()
        if x < 0.25:
            self.op(c + b' = ' + a, reads=(a,), writes=(c,),
                    extra=[b'asm/mov >r,<s', b'vmap/r=' + c, b'vmap/s=' + a])
        elif x < 0.45:
            self.op(c + b' += ' + a, reads=(c, a) if c != a else (c,), inplace=(c,),
                    extra=self.flagitem())
        elif x < 0.55:
            self.op(c + b' = ' + a + b' + ' + b, reads=(a, b) if a != b else (a,), writes=(c,))
        elif x < 0.62:
            self.op(c + b' = 7', writes=(c,))
        elif x < 0.70 and self.floats:
            f, g = r.choice(self.floats), r.choice(self.floats)
            self.op(f + b' = ' + g, reads=(g,), writes=(f,), extra=[b'asm/fld'])
        elif x < 0.76 and self.floats:
            self.op(self.floats[0] + b' = 1', writes=(self.floats[0],))
        elif x < 0.82:
            self.emit(b'reglimit:' + a + b':=int64#%d:' % r.randint(1, 6))
            self.op(c + b' = ' + a, reads=(a,), writes=(c,))
            if r.random() < 0.5:
                self.emit(b'reglimit:' + c + b':=int64#%d::=int64#%d:' % (r.randint(1, 6),
                                                                         r.randint(1, 6)))
        elif x < 0.88 and self.flags:
            f = r.choice(self.flags)
            self.op(b'adc ' + c, reads=(c, f), inplace=(c,), extra=[b'>' + f])
        elif x < 0.94:
            # A dead store: written and overwritten before any read.
            self.op(c + b' = 1', writes=(c,))
            self.op(c + b' = 2', writes=(c,))
        else:
            self.op(b'use ' + a, reads=(a,))

    def block(self, budget):
        for _ in range(self.r.randint(0, budget)):
            self.simple()

    def statement(self, depth):
        r = self.r
        x = r.random()
        if depth > 2 or x < 0.55:
            self.simple()
        elif x < 0.75:
            k = self.label()
            other, end = b'Lelse%d' % k, b'Lend%d' % k
            self.jump(b'maybegoto', other, self.condition())
            self.body(depth + 1, 3)
            if r.random() < 0.8:
                self.jump(b'goto', end)
                self.place(other)
                self.body(depth + 1, 3)
                self.place(end)
            else:
                self.place(other)
        elif x < 0.9:
            k = self.label()
            top = b'Ltop%d' % k
            self.place(top)
            if self.ghostreads == 'loops':
                for g in self.ghosts:
                    self.op(b'use ' + g, reads=(g,))
            self.body(depth + 1, 4)
            if r.random() < 0.3:
                out = b'Lout%d' % k
                self.jump(b'maybegoto', out, self.condition())
                self.body(depth + 1, 2)
                self.jump(b'goto', top)
                self.place(out)
            else:
                self.jump(b'maybegoto', top, self.condition())
        else:
            # A jump forward over a stretch that only the jump's other arm runs.
            k = self.label()
            skip = b'Lskip%d' % k
            self.jump(b'maybegoto', skip, self.condition())
            self.block(3)
            self.place(skip)

    def body(self, depth, most):
        for _ in range(self.r.randint(1, most)):
            self.statement(depth)

    def program(self):
        r = self.r
        for f in self.flags:
            self.emit(b'type:' + f + b':flags:')
        self.emit(b'asm:name:rax:rcx:rdx')
        functions = r.randint(1, 3)
        inputs = r.sample(self.written, min(len(self.written), r.randint(0, 3)))
        output = r.choice(self.ints)
        for fn in range(functions):
            name = b'f%d' % fn
            self.emit(b'enter:' + name + b':', b'op:enter ' + name + b':vmap/f=' + name + b':')
            if fn == 0:
                for v in self.ints:
                    self.emit(b'type:' + v + b':int64:', b'op:int64 ' + v + b':vmap/r=' + v + b':')
                for v in self.floats:
                    self.emit(b'type:' + v + b':float80:',
                              b'op:float80 ' + v + b':vmap/r=' + v + b':')
                for i, v in enumerate(inputs):
                    self.emit(b'inputreg:' + v + b':int64#%d:' % (i + 1),
                              b'op:input ' + v + b':vmap/r=' + v + b':')
            edges = self.ghosts if self.ghostreads == 'edges' else []
            for g in edges:
                self.op(b'use ' + g, reads=(g,))
            self.body(0, 8)
            for g in edges:
                self.op(b'use ' + g, reads=(g,))
            if fn == 0:
                self.emit(b'outputreg:' + output + b':int64#1:',
                          b'op:output ' + output + b':vmap/r=' + output + b':')
            if r.random() < 0.2 and fn + 1 < functions:
                continue  # falls through into the next entry
            self.emit(b'leave:', b'op:leave:')
        return lines(self.out)


def sane(seed):
    return Sane(random.Random(seed)).program()


# ---------------------------------------------------------------------------
# Random lines of every kind

HOSTILE_VARS = [b'a', b'b', b'c', b'v1', b'v10', b'', b'?c', b'?d', b'a.b', b'x y', b'\x80',
                b'5', b'_', b'=', b'<', b'>a', b'a#1', b'\t', b'?']
HOSTILE_TYPES = [b'int64', b'int64', b'float80', b'flags', b'other', b'']
HOSTILE_LABELS = [b'l0', b'l1', b'l2', b'l3', b'', b'x y']


def hostile(seed):
    r = random.Random(seed)
    vars_ = r.sample(HOSTILE_VARS, r.randint(2, len(HOSTILE_VARS)))
    out = []
    # Most variables are declared, so that most streams get through.
    declared = [v for v in vars_ if r.random() < 0.95]
    for v in declared:
        out.append(b'type:' + v + b':' + r.choice(HOSTILE_TYPES) + b':')
    out.append(b'enter:f:')

    def var():
        return r.choice(vars_)

    def items():
        its = []
        for _ in range(r.randint(0, 4)):
            kind = r.choice((b'<', b'<', b'>', b'inplace>', b'kill>', b'asm/x ', b'vmap/r=', b''))
            its.append(kind + var())
        return b''.join(i + b':' for i in its)

    for _ in range(r.randint(1, 60)):
        x = r.randrange(17)
        if x == 0:
            out.append(b'label:' + r.choice(HOSTILE_LABELS) + b':')
        elif x == 1:
            out.append(b'goto:' + r.choice(HOSTILE_LABELS + [b'nowhere']) + b':' + items())
        elif x == 2:
            out.append(b'maybegoto:' + r.choice(HOSTILE_LABELS + [b'nowhere']) + b':' + items())
        elif x == 3:
            out.append(b'enter:e%d:' % r.randrange(5))
        elif x == 4:
            out.append(b'leave:')
        elif x == 5:
            out.append(b'kill:' + var() + b':')
        elif x == 6:
            out.append(b'reglimit:' + var() + b':=' + r.choice(HOSTILE_TYPES) +
                       b'#%d:' % r.randint(1, 4))
        elif x == 7 and declared:
            out.append(b'inputreg:' + r.choice(declared) + b':int64#%d:' % r.randint(1, 3))
        elif x == 8 and declared:
            out.append(b'outputreg:' + r.choice(declared) + b':int64#%d:' % r.randint(1, 3))
        elif x == 9:
            out.append(r.choice((b'', b':', b'op', b'error:x:y', b'type:' + var() + b':int64:')))
        elif x == 10:
            # A one-line block: a label between two jumps.
            lab = r.choice(HOSTILE_LABELS)
            out += [b'label:' + lab + b':', b'maybegoto:' + lab + b':' + items()]
        else:
            out.append(b'op:t:' + items())
    if r.random() < 0.8:
        out.append(b'leave:')
    return lines(out)


# ---------------------------------------------------------------------------
# Many values live at once


class Cliffs(Sane):
    """A long block of mostly dead stores, or many values live together."""

    def __init__(self, r, many):
        self.r = r
        self.out = []
        self.ints = [b'v%d' % i for i in range(many)]
        self.floats = [b'f%d' % i for i in range(r.randint(0, 3))]
        self.labels = 0

    def limit(self, v):
        """A register limit on the next read of v, of one or two registers."""
        regs = self.r.sample(range(1, 9), self.r.randint(1, 2))
        self.emit(b'reglimit:' + v + b':' + b''.join(b'=int64#%d:' % k for k in regs))

    def store(self):
        r = self.r
        x = r.random()
        if x < 0.08 and self.floats:
            f = r.choice(self.floats)
            self.op(f + b' = 1', writes=(f,))
        elif x < 0.14:
            a, c = r.choice(self.ints), r.choice(self.ints)
            if r.random() < 0.5:
                self.limit(a)
            self.op(c + b' += ' + a, reads=(c, a) if c != a else (c,), inplace=(c,))
        elif x < 0.18:
            self.op(b'use ' + r.choice(self.ints), reads=(r.choice(self.ints),))
        else:
            c = r.choice(self.ints)
            self.op(c + b' = %d' % r.randrange(100), writes=(c,))

    def enter(self, inputs):
        self.emit(b'enter:f:', b'op:enter f:vmap/f=f:')
        for v in self.ints:
            self.emit(b'type:' + v + b':int64:', b'op:int64 ' + v + b':vmap/r=' + v + b':')
        for v in self.floats:
            self.emit(b'type:' + v + b':float80:', b'op:float80 ' + v + b':vmap/r=' + v + b':')
        for i, v in enumerate(inputs):
            self.emit(b'inputreg:' + v + b':int64#%d:' % (i + 1),
                      b'op:input ' + v + b':vmap/r=' + v + b':')

    def leave(self):
        self.emit(b'outputreg:v0:int64#1:', b'op:output v0:vmap/r=v0:', b'leave:', b'op:leave:')

    def deadstores(self):
        r = self.r
        self.enter(self.ints[:r.randint(0, 3)])
        for _ in range(r.randint(1, 3)):
            for _ in range(r.randint(40, 160)):
                self.store()
            # A join ends the block: what is live goes on into the next one.
            k = self.label()
            self.jump(b'maybegoto', b'L%d' % k, [r.choice(self.ints)])
            self.place(b'L%d' % k)
        self.leave()
        return lines(self.out)

    def manylive(self):
        r = self.r
        self.enter(self.ints[:r.randint(0, 3)])
        for v in self.ints:
            self.op(v + b' = 1', writes=(v,))
        k = self.label()
        self.place(b'Ltop%d' % k)
        for _ in range(r.randint(10, 60)):
            a, c = r.choice(self.ints), r.choice(self.ints)
            if r.random() < 0.3:
                self.store()
                continue
            if r.random() < 0.2:
                self.limit(a)
            self.op(c + b' += ' + a, reads=(c, a) if c != a else (c,), inplace=(c,))
            if r.random() < 0.1:
                # A join inside the loop: the values live there enter a new block.
                j = self.label()
                self.jump(b'maybegoto', b'L%d' % j, [r.choice(self.ints)])
                self.place(b'L%d' % j)
        self.jump(b'maybegoto', b'Ltop%d' % k, [r.choice(self.ints)])
        for v in self.ints[1:]:
            if r.random() < 0.1:
                self.limit(v)
            self.op(b'v0 += ' + v, reads=(b'v0', v), inplace=(b'v0',))
        self.leave()
        return lines(self.out)


def cliffs(seed):
    r = random.Random(seed)
    if r.random() < 0.5:
        return Cliffs(r, r.randint(4, 24)).deadstores()
    return Cliffs(r, r.randint(40, 160)).manylive()


GENERATORS = {'sane': sane, 'hostile': hostile, 'cliffs': cliffs}


# ---------------------------------------------------------------------------
# Running and comparing


def run(program, data):
    p = subprocess.run([program], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=600)
    return p.returncode, p.stdout, p.stderr


def compare(name, data, pairs):
    """(None if both engines of each pair agree on data, else a description;
    the exit status of the first)."""
    status = None
    for a, b in pairs:
        got, want = run(a, data), run(b, data)
        status = got[0] if status is None else status
        if got[2] or want[2]:
            return '%s: standard error not empty: %r %r' % (
                name, got[2][:200], want[2][:200]), status
        if got[0] != want[0]:
            return '%s: %s ends with %d, %s with %d' % (name, a, got[0], b, want[0]), status
        if got[1] != want[1]:
            g, w = got[1].split(b'\n'), want[1].split(b'\n')
            i = next(i for i in range(max(len(g), len(w)))
                     if i >= len(g) or i >= len(w) or g[i] != w[i])
            return '%s: %s and %s differ at line %d: %r and %r' % (
                name, a, b, i + 1, g[i] if i < len(g) else b'(end)',
                w[i] if i < len(w) else b'(end)'), status
    return None, status


def check(cases, programs, every):
    """Runs every (name, data thunk) of cases: the views on each, the shipped
    pair on every one of every; prints each difference."""
    fast, literal, fastview, literalview = programs
    failed = 0
    statuses = {}
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        def one(k):
            name, make = cases[k]
            data = make()
            pairs = [(fastview, literalview)] + ([(fast, literal)] if k % every == 0 else [])
            return compare(name, data, pairs)
        for fault, status in pool.map(one, range(len(cases))):
            statuses[status] = statuses.get(status, 0) + 1
            if fault:
                failed += 1
                if failed <= 20:
                    print(fault)
    print('%d streams, exit statuses %s, %d differ' % (
        len(cases), ', '.join('%d: %d' % kv for kv in sorted(statuses.items())), failed))
    return 1 if failed else 0


def fixture_input(top, path):
    """The input of a fixture, NAME.in or NAME.parts, as the fixture runner
    builds it."""
    return subprocess.run(['bash', os.path.join(top, 'fixture_input.sh'), path],
                          stdout=subprocess.PIPE, check=True).stdout


def fixtures(top, ops, programs, most=None):
    cases = []
    for kind in ('regs', 'pipe', 'setview'):
        d = os.path.join(top, 'fixtures', kind) if kind != 'setview' else os.path.join(top, kind)
        for f in sorted(os.listdir(d)):
            if not f.endswith(('.in', '.parts')):
                continue
            path = os.path.join(d, f)
            if kind == 'pipe':
                def make(path=path):
                    return subprocess.run([ops], input=fixture_input(top, path),
                                          stdout=subprocess.PIPE).stdout
            else:
                def make(path=path):
                    return fixture_input(top, path)
            cases.append(('%s/%s' % (kind, f), make))
    if most is not None:
        kept = []
        for name, make in cases:
            data = make()
            if data.count(b'\n') <= most:
                kept.append((name, lambda data=data: data))
            else:
                print('%s: %d lines, left out (more than %d)' % (name, data.count(b'\n'), most))
        cases = kept
    return check(cases, programs, 1)


def main(argv):
    if argv[0] == 'fixtures':
        return fixtures(argv[1], argv[2], argv[3:7], int(argv[7]) if len(argv) > 7 else None)
    if argv[0] == 'write':
        with open(argv[4], 'wb') as f:
            f.write(GENERATORS[argv[1]]('%s:%s' % (argv[2], argv[3])))
        return 0
    which, count, seed = argv[0], int(argv[1]), argv[2]
    make = GENERATORS[which]
    cases = [('%s %s %d' % (which, seed, k), lambda k=k: make('%s:%d' % (seed, k)))
             for k in range(count)]
    return check(cases, argv[3:7], 8)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
