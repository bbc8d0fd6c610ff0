"""corla-ops finds the first candidate that accepts a source line through an
index when a shape has many candidates; it must choose what trying them one
by one chooses. Three builds run on the same inputs and must write the same
output and exit status, with nothing on standard error: the shipped one, one
that scans every shape candidate by candidate (SCAN) and one that searches
the index for every shape, however few its candidates (INDEXED).

    candidates.py TOP SHIPPED SCAN INDEXED [ROUNDS]

TOP is the source tree: every input of the ops and pipe fixtures runs, and
ROUNDS (default 40) rounds of each kind of generated description below.
"""

import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True
TOP = sys.argv[1]
sys.path.insert(0, os.path.join(TOP, 'tests', 'robust'))
import gen  # noqa: E402

TYPES = ['int64', 'int32', 'int8']
VARS = {'int64': ['a', 'b'], 'int32': ['c', 'd'], 'int8': ['e']}
WORDS = ['x', 'y', 'zz', '0', '1', '7']


def declarations():
    desc = [':flag:carry', ':flag:zero', ':caller:int64:9:10']
    desc += ['%s r:var/r=%s' % (t, t) for t in TYPES]
    src = ['%s %s' % (t, v) for t in TYPES for v in VARS[t]]
    return desc, src


def syntaxline(pattern, slots, flags, tag):
    """A syntax line over the words of pattern; slots maps a pattern word to
    its kind: a type (a typed operand), 'free' (#p), 'any' (input/p)."""
    ds = []
    for p, kind in slots.items():
        if kind == 'free':
            ds.append('#' + p)
        elif kind == 'any':
            ds.append('input/' + p)
        else:
            ds.append('<%s=%s' % (p, kind))
    ds += ['>?' + f for f in flags]
    ds.append('asm/%s' % tag)
    return pattern + ':' + ':'.join(ds)


def srcword(r):
    t = r.choice(TYPES)
    return r.choice(VARS[t] + WORDS + WORDS)


def requests(r):
    return ''.join(f + '? ' for f in r.sample(['carry', 'zero'], r.choice((0, 0, 0, 1, 2))))


# Each kind returns (syntax lines, source lines).

def instance(r, words, slots):
    """A source line that the pattern words with these slots accept, with
    one word in three changed at random."""
    out = []
    for w in words:
        kind = slots.get(w)
        if kind in VARS:
            w = r.choice(VARS[kind])
        elif kind == 'any':
            w = r.choice(VARS['int64'] + VARS['int8'])
        elif kind == 'free':
            w = r.choice(WORDS)
        out.append(srcword(r) if w.isalnum() and r.random() < 0.3 else w)
    return ' '.join(out)


def sharedprefix(r, n):
    """Patterns that share their first words and differ in the last one,
    literal, free or typed."""
    desc, made = [], []
    for i in range(n):
        last = r.choice(['w%d' % r.randrange(n), 'k', 'u'])
        slots = {'r': r.choice(TYPES), 's': r.choice(TYPES), 't': r.choice(TYPES)}
        if last == 'k':
            slots['k'] = 'free'
        elif last == 'u':
            slots['u'] = r.choice(TYPES + ['any'])
        words = ['r', '=', 's', '+', 't', last]
        desc.append(syntaxline(' '.join(words), slots, [], 'p%d' % i))
        made.append((words, slots))
    return desc, [instance(r, *r.choice(made)) for _ in range(3 * n)]


def registerclass(r, n):
    """Patterns alike but for the type of an operand, some with register
    limits."""
    desc = []
    for i in range(n):
        t = r.choice(TYPES)
        limit = '#%d' % r.randrange(1, 4) if r.random() < 0.3 else ''
        desc.append('r = s:<s=%s%s:>r=%s:asm/mov%d' % (r.choice(TYPES), limit, t, i))
        desc.append('r = s:<r=%s:<s=%s:asm/movb%d' % (t, r.choice(TYPES), i))
    src = ['%s = %s' % (srcword(r), srcword(r)) for _ in range(3 * n)]
    return desc, src


def immediate(r, n):
    """Patterns alike but for a literal number, and free numbers among them."""
    desc = []
    for i in range(n):
        k = r.choice(['%d' % r.randrange(n), 'k'])
        slots = {'r': 'int64'}
        if k == 'k':
            slots['k'] = 'free'
        desc.append(syntaxline('r += ' + k, slots, r.sample(['carry', 'zero'], r.choice((0, 1))),
                               'add%d' % i))
    src = ['%s%s += %s' % (requests(r), srcword(r), r.choice(['%d' % r.randrange(n)] + WORDS))
           for _ in range(3 * n)]
    return desc, src


def lastonly(r, n):
    """Candidates that all fail but the one that sorts last."""
    desc = ['r = s + a%d:<s=int64:>r=int64:asm/op%d' % (i, i) for i in range(n)]
    desc.append('r = s + zk:#zk:<s=int64:>r=int64:asm/last')
    src = ['%s = b + %s' % (r.choice('aaaz'), r.choice(['z%d' % i, 'a%d' % i])) for i in range(3 * n)]
    return desc, src


def mixed(r, n):
    """Every kind of pattern word at every position, and flags."""
    desc = []
    shapes = ['r = s', 'r = s + t', 'r s t']
    for i in range(n):
        words = r.choice(shapes).split()
        pattern, slots = [], {}
        for w in words:
            if not w.isalpha() or len(w) != 1:
                pattern.append(w)
                continue
            kind = r.choice(TYPES + ['free', 'any', 'literal', 'literal'])
            if kind == 'literal':
                pattern.append(r.choice(WORDS))
            else:
                pattern.append(w)
                slots[w] = kind
        desc.append(syntaxline(' '.join(pattern), slots,
                               r.sample(['carry', 'zero'], r.choice((0, 0, 1, 2))), 'm%d' % i))
    src = []
    for _ in range(3 * n):
        words = r.choice(shapes).split()
        src.append(requests(r) + ' '.join(w if not w.isalpha() else srcword(r) for w in words))
    return desc, src


KINDS = [('shared prefix', sharedprefix), ('register class', registerclass),
         ('immediate', immediate), ('last only', lastonly), ('mixed', mixed)]


def run(program, data):
    p = subprocess.run([program], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    return p.returncode, p.stdout, p.stderr


def compare(name, data, builds):
    """The outputs of the builds on data; a message per difference."""
    results = [run(b, data) for b in builds]
    problems = []
    for b, (status, out, err) in zip(builds, results):
        if err:
            problems.append('%s: %s writes on standard error' % (name, b))
        if (status, out) != results[0][:2]:
            problems.append('%s: %s differs from %s' % (name, b, builds[0]))
    return problems, results[0][1]


def main():
    builds = sys.argv[2:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 40
    problems = []
    fixtures = os.path.join(TOP, 'tests', 'fixtures')
    for kind in ('ops', 'pipe'):
        for f in sorted(os.listdir(os.path.join(fixtures, kind))):
            if f.endswith(('.in', '.parts')):
                data = gen.fixture_input(os.path.join(fixtures, kind, f))
                problems += compare('%s/%s' % (kind, f), data, builds)[0]
    for name, make in KINDS:
        # What the rounds of a kind must show, so that they test a choice:
        # a round where several candidates of a shape are chosen, and lines
        # that no candidate accepts.
        chosen = unknown = 0
        for k in range(rounds):
            r = random.Random('%s %d' % (name, k))
            desc, src = declarations()
            more, lines = make(r, r.randint(8, 40))
            r.shuffle(more)
            data = ('\n'.join(desc + more + [':'] + src + lines) + '\n').encode()
            found, out = compare('%s %d' % (name, k), data, builds)
            problems += found
            unknown += out.count(b'error:unknown instruction:')
            tags = {line.split(b':asm/')[1].split(b':')[0] for line in out.split(b'\n')
                    if line.startswith(b'op:') and b':asm/' in line}
            chosen = max(chosen, len(tags))
        if chosen < 3 or not unknown:
            problems.append('%s: at most %d candidates chosen in a round, %d unknown lines'
                            % (name, chosen, unknown))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
