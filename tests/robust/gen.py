"""Input generators for the robustness table (table.txt).

Each generator takes its arguments as strings (the words after its name in the
table) and returns the input as bytes. Big inputs are made here at test time,
never stored. All randomness is seeded, so every row is the same on every run.
"""

import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))


def fixture_input(path):
    """The input of a fixture file, NAME.in or NAME.parts, as the fixture
    runner builds it."""
    return subprocess.run(['bash', os.path.join(SRC, 'tests', 'fixture_input.sh'), path],
                          stdout=subprocess.PIPE, check=True).stdout


def fixture(rel):
    return fixture_input(os.path.join(SRC, 'tests', 'fixtures', rel))


def lines(*ls):
    return b''.join(l + b'\n' for l in ls)


# The complete examples: the input of corla-ops that writes the operation
# stream example, and the operation stream that corla-regs allocates.
def ops_example():
    return fixture('ops/stream-example.in')


def regs_example():
    return fixture('regs/allocated-example.in')


def example(which):
    return {'ops': ops_example, 'regs': regs_example}[which]()


# The description of the ops example, up to and including its switch line.
def ops_description():
    text = ops_example()
    return text[:text.index(b'\n:\n') + 3]


# ---------------------------------------------------------------------------
# Binary garbage and token soup

def garbage(size, seed):
    """Uniform random bytes."""
    return random.Random(int(seed)).randbytes(int(size))


def garbage_after_switch(size, seed):
    """The example description, its switch line, then random bytes: every
    garbage line is a source line."""
    return ops_description() + garbage(size, seed)


OPS_TOKENS = [b':', b'::', b' ', b'\t', b'<', b'>', b'?', b'=', b'#', b',', b'/', b'_',
              b'r', b's', b'a', b'b', b'carry', b'int64', b'float80', b'flag', b'caller',
              b'stackbytes', b'stackargusescaller', b'name', b'inplace', b'var', b'input',
              b'output', b'enter', b'label', b'jump', b'nofallthrough', b'leave', b'asm',
              b'fpstack', b'1', b'9', b'+', b'+=', b'\r', b'\x00', b'\xff']
REGS_KINDS = [b'type', b'asm', b'inputreg', b'outputreg', b'label', b'reglimit', b'goto',
              b'maybegoto', b'op', b'error', b'kill', b'', b'x']
REGS_TOKENS = [b':', b'<', b'>', b'=', b'#', b'-', b'?', b'kill>', b'inplace>', b'vmap/',
               b'a', b'b', b'c', b'int64', b'flags', b'float80', b'1', b'2', b' ', b'\r',
               b'\x00', b'\xff']


def soup(r, tokens, most):
    return b''.join(r.choice(tokens) for _ in range(r.randrange(most)))


def tokensoup(which, count, seed):
    """Lines made of random tokens of the language. For corla-ops: description
    lines, a switch line, then source lines. For corla-regs: lines of every
    kind except enter and leave (so that no line can demand a register: the
    run must end with 0)."""
    r = random.Random(int(seed))
    n = int(count)
    if which == 'ops':
        desc = [soup(r, OPS_TOKENS, 12) for _ in range(n // 2)]
        src = [soup(r, OPS_TOKENS[2:], 10) for _ in range(n - n // 2)]
        return lines(*desc, b':', *src)
    return lines(*(r.choice(REGS_KINDS) + b':' + soup(r, REGS_TOKENS, 12) for _ in range(n)))


# ---------------------------------------------------------------------------
# Long lines, many lines

LONG_CONTENT = {
    'word': lambda n: b'a' * n,            # one identifier run
    'punct': lambda n: b'.' * n,           # one word per byte
    'words': lambda n: b'a ' * (n // 2),   # identifier runs and blanks
    'colons': lambda n: b':' * n,          # one field per byte
    'items': lambda n: b':<a' * (n // 3),  # many read items
}


def longline(where, content, size):
    """One line of size bytes. where: 'alone' (the line is the whole input);
    for corla-ops 'source' (after the example description) and 'syntax' (a
    syntax line with the long text as its descriptors, and a source line that
    it accepts); for corla-regs 'walked' (an op line of the long text inside a
    block that an entry reaches)."""
    text = LONG_CONTENT[content](int(size))
    if where == 'alone':
        return text + b'\n'
    if where == 'source':
        return ops_description() + text + b'\n'
    if where == 'syntax':
        # Read items of the pattern word r, which the first descriptor types.
        text = text.replace(b'<a', b'<r')
        return lines(b'int64 r:var/r=int64', b'q r:<r=int64' + text, b':', b'int64 a', b'q a')
    if where == 'walked':
        return lines(b'type:a:int64:', b'inputreg:a:int64#1:', b'enter:f:',
                     b'op:' + text, b'leave:')
    raise ValueError(where)


def emptylines(where, count):
    """count empty lines: 'alone'; for corla-ops 'source' (after the example
    description); for corla-regs 'walked' (between an enter and a leave line,
    so that every one is walked)."""
    body = b'\n' * int(count)
    if where == 'alone':
        return body
    if where == 'source':
        return ops_description() + body
    if where == 'walked':
        return lines(b'type:a:int64:', b'inputreg:a:int64#1:', b'enter:f:') + body + \
            lines(b'op:x:<a:', b'leave:')
    raise ValueError(where)


def nulcr(which, how):
    """NUL and CR bytes in the complete example: 'crlf' ends every line with a
    CR and a newline, 'nul' and 'cr' put one such byte after every byte, and
    'noise' adds lines made only of NUL, CR, colons and newlines between the
    lines."""
    text = example(which)
    if how == 'crlf':
        return text.replace(b'\n', b'\r\n')
    if how in ('nul', 'cr'):
        byte = b'\x00' if how == 'nul' else b'\r'
        return b''.join(bytes([c]) + byte for c in text)
    if how == 'noise':
        r = random.Random(7)
        out = []
        for line in text.split(b'\n'):
            out.append(line)
            out.append(bytes(r.choice(b'\x00\r:') for _ in range(r.randrange(40))))
        return b'\n'.join(out)
    raise ValueError(how)


# ---------------------------------------------------------------------------
# Large descriptions and streams; keys that share long prefixes

def syntaxlines(shape, count):
    """A description of count syntax lines, then source lines. shape 'distinct':
    every line has a pattern of its own shape; 'same': all share the shape x=x,
    so the source lines that match none try every one of them. 'late': all
    share the shape x=x+xx and differ in their last word, and count source
    lines each take one of them; 'last': count source lines of that shape
    that only the candidate of a free last word takes, which sorts last."""
    n = int(count)
    rng = random.Random(n)
    if shape == 'distinct':
        desc = [b'r = s' + b' +' * (i % 50) + b' x%d:<s=int64:>r=int64:asm/op%d' % (i, i)
                for i in range(n)]
        src = [b'a = b' + b' +' * k + b' x%d' % (n - 1 - k) for k in range(50)]
    elif shape in ('late', 'last'):
        desc = [b'r = s + t x%d:<s=int64:<t=int64:>r=int64:asm/op%d' % (i, i) for i in range(n)]
        desc.append(b'r = s + t zk:#zk:<s=int64:<t=int64:>r=int64:asm/last')
        word = b'x' if shape == 'late' else b'z'
        src = [b'a = b + a %s%d' % (word, rng.randrange(n)) for _ in range(n)]
    else:
        desc = [b'r = s:<s=int64:>r=int64:asm/mov%d' % i for i in range(n)]
        src = [b'a = b', b'a = 5', b'c = b', b'carry? a = b'] * 5
    return lines(b'int64 r:var/r=int64', *desc, b':', b'int64 a', b'int64 b', *src)


def prefixchain(which, count):
    """Keys each of which extends the one before, so the crit-bit tree is one
    path as deep as there are keys, and each longer key sorts first, so that
    a walk holds the whole path on its stack. For corla-ops: the syntax lines
    x, x followed by one blank, by two, ... (one shape; a source line that
    none accepts tries them all). For corla-regs: variables b, ab, aab, ...
    each declared, assigned and read in one block."""
    n = int(count)
    if which == 'ops':
        desc = [b'x' + b' ' * i + b':asm/x' for i in range(n)]
        return lines(*desc, b':', b'y', b'x', b'y')
    names = [b'a' * i + b'b' for i in range(n)]
    # One line writes the first hundred and the next reads them, so that the
    # keys of that line form a path in the sets of nodes that walks go through
    # whole; every other variable is written and read on a line of its own.
    few = names[:100]
    body = [b'op:w:' + b''.join(b'>' + v + b':' for v in few),
            b'op:r:' + b''.join(b'<' + v + b':' for v in few)]
    for v in names[100:]:
        body += [b'op:w:>' + v + b':', b'op:r:<' + v + b':']
    return lines(*(b'type:' + v + b':int64:' for v in names),
                 *(b'inputreg:' + v + b':int64#%d:' % (i + 1) for i, v in enumerate(names[:20])),
                 b'enter:f:', *body, b'leave:')


def longprefix(which, prefixsize, count):
    """Names that share a long common prefix and differ only at their end."""
    p = b'p' * int(prefixsize)
    n = int(count)
    names = [p + b'%d' % i for i in range(n)]
    if which == 'ops':
        desc = [b'int64 r:var/r=int64', b'r = s:<s=int64:>r=int64:asm/mov',
                b'goto f:#f:jump/f:nofallthrough', b'label f:label/f:#f']
        src = []
        for i, v in enumerate(names):
            src += [b'int64 ' + v, b'label L' + v]
            if i:
                src += [v + b' = ' + names[i - 1], b'goto L' + names[i - 1]]
        return lines(*desc, b':', *src)
    # One loop around a chain of moves: few blocks, since every variable has a
    # boundary node per block it lives through.
    return lines(*(b'type:' + v + b':int64:' for v in names),
                 b'inputreg:' + names[0] + b':int64#1:', b'enter:f:', b'label:' + p + b':',
                 *(b'op:m:>' + names[i] + b':<' + names[i - 1] + b':' for i in range(1, n)),
                 b'maybegoto:' + p + b':<' + names[-1] + b':', b'leave:')


def program(count, seed):
    """A random source program over the example description, for corla-ops and
    the pipe into corla-regs: declarations, inputs, labels, arithmetic with
    and without the carry flag, conditional jumps, unknown instructions, one
    output and one leave. Every input and output variable is declared."""
    r = random.Random(int(seed))
    names = [b'v%d' % i for i in range(40)]
    src = [b'enter main'] + [b'int64 ' + v for v in names] + [b'input v0', b'input v1']
    labels = []
    for i in range(int(count)):
        k = r.randrange(10)
        a, b = r.choice(names), r.choice(names)
        if k == 0:
            labels.append(b'l%d' % i)
            src.append(b'label ' + labels[-1])
        elif k == 1 and labels:
            src.append(b'goto ' + r.choice(labels) + b' if carry')
        elif k == 2:
            src.append(b'carry? ' + a + b' += ' + b)
        elif k == 3:
            src.append(a + b' = ' + b + b' + ' + b)
        elif k < 7:
            src.append(a + b' = ' + b)
        else:
            src.append(a + b' += ' + b)
    src += [b'output v2', b'leave']
    return ops_description() + lines(*src)


def asmprogram(count, seed):
    """A random program over examples/x86-64.desc that corla-asm assembles:
    at most ten int64 and three float80 values, all set before the first
    label; loads, stores, arithmetic with immediates in range, stack64 slots,
    flags read right after the line that sets them, forward and backward
    jumps, and a return."""
    r = random.Random(int(seed))
    with open(os.path.join(SRC, 'examples', 'x86-64.desc'), 'rb') as f:
        desc = f.read()
    ints = [b'v%d' % i for i in range(8)]
    floats = [b'f%d' % i for i in range(3)]
    slots = [b's%d' % i for i in range(20)]
    src = [b'enter main', b'int64 p', b'int64 r'] + [b'int64 ' + v for v in ints] + \
          [b'float80 ' + f for f in floats] + [b'stack64 ' + s for s in slots] + [b'input p']
    src += [v + b' = mem64[p + %d]' % (8 * i) for i, v in enumerate(ints)]
    src += [f + b' = float64[p + %d]' % (8 * i) for i, f in enumerate(floats)]
    src += [s + b' = ' + ints[0] for s in slots]
    labels = [b'l%d' % i for i in range(int(count) // 20 + 1)]
    placed = set()
    for i in range(int(count)):
        k = r.randrange(12)
        a, b = r.sample(ints, 2)
        f, g = r.sample(floats, 2)
        if k == 0:
            free = [l for l in labels if l not in placed]
            if free:
                placed.add(free[0])
                src.append(b'label ' + free[0])
        elif k == 1:
            src += [b'zero? ' + a + b' - %d' % r.randrange(1 << 31),
                    b'goto ' + r.choice(labels) + b' if !zero']
        elif k == 2:
            src += [b'carry? ' + a + b' += ' + b, b'goto ' + r.choice(labels) + b' if carry']
        elif k == 3:
            src.append(a + b' ' + r.choice([b'+=', b'-=', b'^=', b'&=', b'|=']) + b' ' + b)
        elif k == 4:
            src.append(a + b' ' + r.choice([b'+=', b'^=', b'&=']) + b' %d' % r.randrange(1 << 31))
        elif k == 5:
            src.append(a + b' ' + r.choice([b'<<=', b'>>=', b'<<<=']) + b' %d' % r.randrange(1, 64))
        elif k == 6:
            src.append(a + b' = mem64[p + %d]' % (8 * r.randrange(100)))
        elif k == 7:
            src.append(b'mem64[p + %d] = ' % (8 * r.randrange(100)) + a)
        elif k == 8:
            src.append(r.choice(slots) + b' = ' + a)
        elif k == 9:
            src.append(a + b' = ' + r.choice(slots))
        elif k == 10:
            src.append(f + r.choice([b' += ', b' *= ']) + g)
        else:
            src.append(b'float64[p + %d] = ' % (8 * r.randrange(100)) + f)
    for l in labels:
        if l not in placed:
            src.append(b'label ' + l)
    src += [b'float64[p + 0] = ' + f for f in floats]
    src += [b'mem64[p + %d] = ' % (8 * i) + v for i, v in enumerate(ints)]
    src += [s + b' = ' + ints[0] for s in slots]
    src += [b'r = ' + ints[0], b'return r']
    return desc + lines(*src)


def regsrandom(count, seed):
    """A random operation stream whose every line is well formed: all variables
    declared, every input and output register given, several entries, labels,
    jumps, register limits, kills, flags and float80 values. corla-regs must
    allocate it with status 0."""
    r = random.Random(int(seed))
    ints = [b'i%d' % i for i in range(12)]
    floats = [b'f%d' % i for i in range(4)]
    out = [b'type:' + v + b':int64:' for v in ints] + \
          [b'type:' + v + b':float80:' for v in floats] + [b'type:?carry:flags:']
    out += [b'inputreg:i0:int64#1:', b'inputreg:i1:int64#2:', b'outputreg:i2:int64#1:']
    labels = [b'L%d' % i for i in range(20)]
    body = []
    for i in range(int(count)):
        k = r.randrange(14)
        a, b = r.choice(ints), r.choice(ints)
        f, g = r.choice(floats), r.choice(floats)
        if k == 0:
            body.append(b'label:' + r.choice(labels) + b':')
        elif k == 1:
            body.append(b'maybegoto:' + r.choice(labels) + b':<?carry:')
        elif k == 2:
            body.append(b'goto:' + r.choice(labels) + b':')
        elif k == 3:
            body.append(b'enter:e%d:' % i)
        elif k == 4:
            body.append(b'leave:')
        elif k == 5:
            body.append(b'reglimit:' + a + b':=int64#%d:=int64#%d:' % (r.randrange(1, 9),
                                                                     r.randrange(1, 9)))
        elif k == 6:
            body.append(b'op:k:kill>' + a + b':')
        elif k == 7:
            body.append(b'op:fl:>' + f + b':<' + g + b':<' + a + b':')
        elif k == 8:
            body.append(b'op:c:<' + a + b':inplace>' + a + b':<' + b + b':>?carry:')
        else:
            body.append(b'op:m:>' + a + b':<' + b + b':asm/mov:vmap/r=' + a + b':')
    return lines(*out, b'enter:main:', *body, b'leave:')


# ---------------------------------------------------------------------------
# Malformed lines

# Description lines of corla-ops with every directive and every descriptor
# form malformed in each of its fields, each syntax line reached by source
# lines that it accepts, and malformed source lines.
OPS_MALFORMED_DESCRIPTION = [
    b':flag', b':flag:', b':flag::', b':flag:c d', b':flag:carry:extra',
    b':caller', b':caller:', b':caller:int64', b':caller::9', b':caller:int64:::',
    b':caller:int64: 9:#:', b':stackbytes', b':stackbytes:', b':stackbytes::x',
    b':stackargusescaller', b':stackargusescaller:', b':stackargusescaller:int64',
    b':stackargusescaller:#9', b':name', b':stackalign:', b': :x', b':other:x', b'::x',
    b' :flag:x', b'\t', b' ',
    b'int64 r:var/r=int64', b'int64 r:var/r=int64', b'flags r:var/r=flags',
    b'm0 r s:<:>:<s:<s=:<s=int64#:<s=int64#,:<s=int64#1,:<s=int64#,,2:< s = int64:<s=int64 #1',
    b'm1 r s:>:>?:> ?c:>?c d:<?:<? c:>r=:>r=int64#:>r=int64#1,:>r=int64#,,2:>r=int64# 1',
    b'm2 r s:inplace:inplace>:inplace>r:inplace>r=:inplace>r=int64#1:inplace<r=int64',
    b'm3 r s:var:var/:var/r:var/r=:var/q=int64:var/r=:var/ r = int64',
    b'm4 r s:#:#q:enter:enter/:enter/q:label:label/:label/q:jump:jump/:jump/q',
    b'm5 r s:input:input/:input/q:output:output/:caller:caller/:caller/q',
    b'm6 r s:input/r:output/s:caller/r:caller/s:<r=int64:>s=int64',
    b'm7 r s:nofallthrough x:leave x:asm:fpstack:asm/:fpstack/ <r::::',
    b'm8 r s:jump/r:jump/s:label/r:enter/s:#r:#s',
    b'm9 r s:>?c:>?c:>?d:<?c:>?:kill>?c',
    b'?x:<x=int64', b'r ? s:#r', b'::', b':',
]
OPS_MALFORMED_SOURCE = [
    b'int64 a', b'int64 b', b'int64 a', b'flags f',
    b'm0 a b', b'm0 r s', b'm1 a b', b'm1 r s', b'c? m1 r s', b'c? d? m1 r s',
    b'm2 a b', b'm2 r s', b'm3 r s', b'm3 x y', b'm4 r s', b'm5 a b', b'm5 r s',
    b'm6 a b', b'm6 a a', b'm7 r s', b'm8 r s', b'm8 x y', b'c? m9 r s', b'd? m9 r s',
    b'?', b'??', b'? ?', b'c?', b'c? ', b'?m0 r s', b'a?b?c?', b' ', b'\t', b':', b'a:b',
    b'm0 r s:', b'\x00', b'\r', b'm0\x00r s', b'm0 r s\r', b'\xff\xfe',
]


def malformed_ops():
    return lines(*OPS_MALFORMED_DESCRIPTION) + lines(*OPS_MALFORMED_SOURCE)


# Operation streams for corla-regs, one per line kind, with that kind
# malformed in each of its fields, inside a block that an entry reaches. None
# of them names an undeclared variable in a read or write, or leaves an input
# or output variable without a register, so each must end with status 0.
REGS_HEAD = [b'type:a:int64:', b'type:b:int64:', b'type:?carry:flags:',
             b'inputreg:a:int64#1:', b'outputreg:b:int64#2:', b'label:loop:',
             b'enter:f:', b'op:b = a:>b:<a:']
REGS_TAIL = [b'op:use:<a:<b:', b'maybegoto:loop:<a:', b'leave:']
REGS_MALFORMED = {
    'type': [b'type', b'type:', b'type:c', b'type:d:', b'type:e:int64:extra:more:',
             b'type:f g:int64:', b'type:h:fl oat:', b'type:i:float80', b'type:\x80\xff:int64:',
             b'type:j:int64#1:', b'type:a:float80:', b'type:::::', b'type:k:flags:',
             b'type: a :int64:', b'type:\x00:int64:'],
    'asm': [b'asm', b'asm:', b'asm:name:r1::r2', b'asm:::', b'asm:stackbytes:stack64:8'],
    'inputreg': [b'inputreg:a:', b'inputreg:a:int64#1:int64#2:', b'inputreg:a:int64#1',
                 b'inputreg:a: int64 #1 :', b'inputreg:a:int64#-1:', b'inputreg:a:float80#1:',
                 b'inputreg:a:int64#1:', b'inputreg:a:#:', b'inputreg:a::'],
    'outputreg': [b'outputreg:b:', b'outputreg:b:int64#2:int64#3:', b'outputreg:b:int64#2',
                  b'outputreg:b: int64 #2 :', b'outputreg:b:int64#-2:', b'outputreg:b:float80#2:',
                  b'outputreg:b::'],
    'enter': [b'enter', b'enter:', b'enter:g:h:i', b'enter:f', b'enter::', b'enter:\x00:'],
    'label': [b'label', b'label:', b'label::', b'label:x y:', b'label:loop:', b'label:loop',
              b'label:\xff:', b'label:loop:extra:'],
    'leave': [b'leave:x:y:', b'leave::', b'leave:', b'leave'],
    'reglimit': [b'reglimit', b'reglimit:', b'reglimit:a', b'reglimit:a:', b'reglimit:a:=',
                 b'reglimit:a:=int64', b'reglimit:a:=int64#', b'reglimit:a:= int64#1',
                 b'reglimit:a:=int64 #1', b'reglimit:a:=int64#1#2', b'reglimit:a:==int64#1',
                 b'reglimit:a:=#1', b'reglimit:a:=int64#1::=int64#2:', b'reglimit:a:=float80#3:',
                 b'reglimit:zz:=int64#1:', b'reglimit:a:=int64#-2:', b'reglimit:a:x=int64#1:',
                 b'reglimit:b:=int64#1:', b'reglimit:a:=int64#1:=int64#1:'],
    'goto': [b'goto:g1:x', b'label:g1:', b'goto:', b'label:g2:', b'goto:nowhere:',
             b'label:g3:', b'goto:g4', b'label:g4:', b'goto:g5::::', b'label:g5:',
             b'goto:g6:<a:>b:', b'label:g6:', b'maybegoto:g1:', b'maybegoto:g2:',
             b'maybegoto:g3:', b'goto'],
    'maybegoto': [b'maybegoto', b'maybegoto:', b'maybegoto:nowhere:', b'maybegoto:loop:',
                  b'maybegoto:loop:<a:', b'maybegoto:loop::::', b'maybegoto:loop:inplace>a:',
                  b'maybegoto:loop:<?carry:', b'maybegoto:loop:>b:<b:'],
    'op': [b'op', b'op:', b'op:text', b'op:text::::', b'op:t:<a:<a:', b'op:t:>a:>a:',
           b'op:t:inplace>a:', b'op:t:inplace<a:', b'op:t:inplace:', b'op:t:inplace>:',
           b'op:t:kill>:', b'op:t:kill>zz:', b'op:t:kill>a:', b'op:t:>a:', b'op:t:<?carry:',
           b'op:t:>?carry:', b'op:t:kill>?carry:', b'op:t:asm/x <a:', b'op:t:vmap/r=a:',
           b'op:t:#:=:', b'op:t: <a:', b'op:t:x<a:', b'op:a:b:c:d:e:f:g:<b:'],
    'error': [b'error', b'error:', b'error:unknown instruction:a:b:c', b'error:x',
              b'error:unknown variable zz:3:kill:zz'],
    'kill': [b'kill', b'kill:', b'kill:zz:', b'kill:a:', b'kill:a:b:', b'kill::'],
    'other': [b'', b':', b'::::', b'0:1:2', b'OP:x:<zz:', b'\xff:\xfe', b'enter :f:',
              b'leave :', b' op:t:<zz:', b'\x00', b'\r', b'live<a:', b'op:livefloat80:'],
}


def malformed(which, kind=''):
    if which == 'ops':
        return malformed_ops()
    return lines(*REGS_HEAD, *REGS_MALFORMED[kind], *REGS_TAIL)


# Streams that must end with status 111: read and write operands without a
# type met by an allocation walk, and input or output variables without a
# register at an enter or leave line. The ones marked "unwalked" put the
# same malformed item where no walk goes and must end with 0.
STREAMS = {
    'input-undeclared': [b'inputreg:zz:int64#1:', b'enter:f:', b'leave:'],
    'input-no-register': [b'type:a:int64:', b'inputreg:a', b'enter:f:', b'leave:'],
    'input-empty-variable': [b'inputreg:', b'enter:f:', b'leave:'],
    'input-enter-after-leave': [b'type:a:int64:', b'leave:', b'inputreg:a:', b'inputreg:zz:x#1:',
                                b'op:x:', b'enter:f:'],
    'output-undeclared': [b'type:a:int64:', b'enter:f:', b'leave:', b'outputreg:zz:int64#1:'],
    'output-no-register': [b'type:a:int64:', b'outputreg:a', b'leave:'],
    'output-leave-no-entry': [b'outputreg:zz:int64#1:', b'op:x:', b'leave:x'],
    'read-undeclared': [b'type:a:int64:', b'inputreg:a:int64#1:', b'enter:f:', b'op:t:<a:<zz:',
                        b'leave:'],
    'read-empty-variable': [b'enter:f:', b'op:t:<:', b'leave:'],
    'read-blank-variable': [b'type:a:int64:', b'enter:f:', b'op:t:>a:', b'op:t:< a:', b'leave:'],
    'read-undeclared-flag': [b'enter:f:', b'op:t:<?carry:', b'leave:'],
    'read-annotated-item': [b'type:a:int64:', b'enter:f:', b'op:t:>a:', b'op:t:<a#0=int64#1:',
                            b'leave:'],
    'read-nul-variable': [b'type:a:int64:', b'enter:f:', b'op:t:>a:', b'op:t:<a\x00:', b'leave:'],
    'write-undeclared': [b'enter:f:', b'op:t:>zz:', b'leave:'],
    'write-empty-variable': [b'type:a:int64:', b'enter:f:', b'op:t:>a:>:', b'leave:'],
    'jump-read-undeclared': [b'label:l:', b'enter:f:', b'maybegoto:l:<zz:', b'leave:'],
    'read-after-jump-target': [b'type:a:int64:', b'enter:f:', b'goto:l:', b'op:dead:<a:',
                               b'label:l:', b'op:t:<zz:', b'leave:'],
    'empty-variable-declared': [b'type::int64:', b'enter:f:', b'op:t:>:', b'op:t:<:', b'leave:'],
    'read-undeclared-unwalked': [b'op:t:<zz:>yy:', b'op:t:<:', b'enter:f:', b'leave:'],
    'read-undeclared-after-goto': [b'enter:f:', b'goto:f:', b'op:t:<zz:>:', b'leave:'],
    'read-undeclared-no-entry': [b'op:t:<zz:', b'label:l:', b'maybegoto:l:<yy:', b'leave:'],
}


def stream(name):
    return lines(*STREAMS[name])


# corla-ops input whose stream makes corla-regs stop with 111: with a
# stack-argument register named but no caller operand bound to it yet, an
# operand of a function input gets the extra read item "<" with no variable,
# and the walk from the entry meets that read.
def stackarg_empty():
    return lines(b':stackargusescaller:int64#9', b':caller:int64:9', b'int64 r:var/r=int64',
                 b'enter f:enter/f:#f', b'input r:input/r', b'r = s:<s=int64:>r=int64',
                 b'leave:leave:nofallthrough', b':',
                 b'enter main', b'int64 a', b'int64 b', b'input a', b'b = a', b'leave')


# The same with the caller operand bound first: every variable has a type and
# the run ends with 0.
def stackarg_bound():
    return lines(b':stackargusescaller:int64#9', b':caller:int64:9', b'int64 r:var/r=int64',
                 b'enter f:enter/f:#f', b'input r:input/r', b'caller r:caller/r',
                 b'r = s:<s=int64:>r=int64', b'leave:leave:nofallthrough', b':',
                 b'enter main', b'int64 a', b'int64 b', b'int64 c', b'caller c', b'input a',
                 b'b = a', b'leave')


# ---------------------------------------------------------------------------
# corla-asm: changed copies of an allocated stream

def allocated(name):
    """The allocated stream of examples/NAME.corla, made by the corla-ops and
    corla-regs that the table runner names in CORLA_OPS and CORLA_REGS."""
    with open(os.path.join(SRC, 'examples', 'x86-64.desc'), 'rb') as f:
        desc = f.read()
    with open(os.path.join(SRC, 'examples', name + '.corla'), 'rb') as f:
        source = f.read()
    stream = subprocess.run([os.environ['CORLA_OPS']], input=desc + source, stdout=subprocess.PIPE,
                            check=True).stdout
    return subprocess.run([os.environ['CORLA_REGS']], input=stream, stdout=subprocess.PIPE,
                          check=True).stdout


def pairs(stream):
    """The lines of an allocated stream with the op:livefloat80: line after each."""
    ls = stream.split(b'\n')[:-1]
    return [(ls[i], ls[i + 1]) for i in range(0, len(ls), 2)]


def unpair(ps):
    return b''.join(a + b'\n' + b + b'\n' for a, b in ps)


def renamed(stream, k):
    """The stream with its routine, NAME, called NAME_k, so that copies of it
    can follow one another."""
    at = stream.find(b'\nenter:') + 7
    if at < 7:
        return stream
    name = stream[at:stream.index(b':', at)]
    new = b'%s_%d' % (name, k)
    for before in (b'enter:', b'op:enter ', b'vmap/f='):
        stream = stream.replace(before + name + b':', before + new + b':')
    return stream


# Malformed allocated lines of each kind, for corla-asm: fields missing, extra
# or empty, items without registers or with markers of the wrong kind, names
# of routines and labels that do not exist or exist twice.
ASM_MALFORMED = {
    'type': [b'type', b'type:', b'type:a', b'type:a:', b'type:a:int65:', b'type::int64:',
             b'type:a:int64:extra:', b'type:a:stack64:'],
    'asm': [b'asm', b'asm:', b'asm:name', b'asm:name:', b'asm:name:asm.routine', b'asm:name:int64',
            b'asm:stackbytes:stack64:', b'asm:stackbytes:stack64:x', b'asm:stackbytes:stack64:0',
            b'asm:name:asm.arguments:int64:x', b'asm:name:asm.redzone:-5', b'asm:name:int64:%rax',
            b'asm:name:asm.framealign:0:0', b'asm:unknown:x:y'],
    'inputreg': [b'inputreg', b'inputreg:', b'inputreg:a', b'inputreg:a:', b'inputreg:a:int64#0:',
                 b'inputreg:zz:int64#1:', b'inputreg:a:int64#99:', b'inputreg:a:float80#1:'],
    'outputreg': [b'outputreg', b'outputreg:', b'outputreg:r', b'outputreg:r:', b'outputreg:r:int64#0:',
                  b'outputreg:zz:int64#7:', b'outputreg:r:int64#99:'],
    'enter': [b'enter', b'enter:', b'enter::', b'enter:max:>a#0', b'enter:max:>a#0=int64#99:',
              b'enter:max:<a#0=int64#1:', b'enter:max:>a#0=int64#1:>a#0=int64#2:', b'enter:x y:'],
    'label': [b'label', b'label:', b'label::', b'label:smaller:live<zz#9=int64#3:',
              b'label:done:', b'label:x y:', b'label:smaller:live<b#1=int64#99:'],
    'leave': [b'leave', b'leave:x', b'leave:<r#3=int64#99:', b'leave:::'],
    'reglimit': [b'reglimit', b'reglimit:', b'reglimit:r', b'reglimit:r:=', b'reglimit:r:=int64#99:',
                 b'reglimit:zz:=int64#7:'],
    'goto': [b'goto', b'goto:', b'goto:nowhere:asm/jmp #f:', b'goto:done', b'goto:done:asm/', b'goto:done:asm/jmp #q:'],
    'maybegoto': [b'maybegoto', b'maybegoto:', b'maybegoto:nowhere:<?less:asm/jl #f:',
                  b'maybegoto:smaller:<?zz:asm/jl #f:', b'maybegoto:smaller:asm/jl #f:'],
    'op': [b'op', b'op:', b'op:r = a', b'op:r = a:>r#3=int64#7:<a#0=int64#1:asm/movq <s,>r:',
           b'op:r = a:>r#3=int64#7:<a#0=int64#1:asm/movq <q,>r:vmap/r=r:vmap/s=a:kill>a:',
           b'op:r = a:>r#3=int64#7:<a#0:asm/movq <s,>r:vmap/r=r:vmap/s=a:kill>a:',
           b'op:r = a:>r#3=int64#7:<a#0=int64#1:asm/movq #n.s32,>r:vmap/n=99999999999:vmap/r=r:kill>a:',
           b'op:r = a:>r#3=int64#7:<a#0=int64#1:asm/movq <s,>r:vmap/r=zz:vmap/s=a:kill>a:',
           b'op:r = a:>r#3=int64#7:<a#0=int64#1:asm.undefined/zz:asm/movq <s,>r:vmap/r=r:vmap/s=a:kill>a:'],
    'error': [b'error', b'error:', b'error:unknown instruction:zz', b'error:x:y:z'],
    'float80': [b'op', b'op:livefloat80', b'op:livefloat80:zz:', b'op:livefloat80:<a#0=int64#1:',
                b'op:livefloat80:' + b'f:' * 9, b'type:a:int64:'],
    'other': [b'', b':', b'::::', b'zz:a:b', b'\xff:\xfe', b'Op:r = a:'],
}


def asmmalformed(kind, name='max'):
    """The allocated stream of an example, once for each malformed line of
    the kind: in place of the first line of that kind (for float80, of the
    op:livefloat80: line of the first op line), or after the entry when the
    example has none. The copies are one stream after another."""
    ps = pairs(allocated(name))
    kinds = [a.split(b':', 1)[0] for a, _ in ps]
    out = []
    for k, bad in enumerate(ASM_MALFORMED[kind]):
        copy = list(ps)
        if kind == 'float80':
            at = kinds.index(b'op')
            copy[at] = (copy[at][0], bad)
        elif kind.encode() in kinds:
            at = kinds.index(kind.encode())
            copy[at] = (bad, copy[at][1])
        else:
            copy.insert(kinds.index(b'enter') + 1, (bad, b'op:livefloat80:'))
        out.append(renamed(unpair(copy), k))
    return b''.join(out)


# Register names that the x86-64 description has no name for, or that are no
# register: past the 15 int64 names, zero, negative, with a leading zero,
# empty, of a type it does not have, and numbers past 64 bits.
ASM_REGISTERS = [b'int64#16', b'int64#99', b'int64#4294967297', b'int64#18446744073709551617',
                 b'int64#99999999999999999999999999', b'int64#0', b'int64#-1', b'int64#015',
                 b'int64#', b'int64#x', b'int64', b'int65#2', b'float80#2', b'stack64#2', b'#2']


def asmregisters(name):
    """The allocated stream of an example, once for each register name of
    ASM_REGISTERS in place of int64#2 everywhere."""
    text = allocated(name)
    return b''.join(renamed(text.replace(b'=int64#2:', b'=' + reg + b':').replace(b':int64#2:', b':' + reg + b':'),
                            k) for k, reg in enumerate(ASM_REGISTERS))


def asmlines(count):
    """An allocated stream of count lines: the max example with its compare
    repeated until the stream has count lines."""
    ps = pairs(allocated('max'))
    at = [i for i, (a, _) in enumerate(ps) if a.startswith(b'op:less? ')][0]
    extra = max(0, int(count) // 2 - len(ps))
    return unpair(ps[:at] + [ps[at]] * extra + ps[at:])


# ---------------------------------------------------------------------------
# The driver: program files

PROGRAM_TOKENS = [b'enter', b'int64', b'float80', b'stack64', b'input', b'return', b'label', b'goto',
                  b'if', b'!', b'a', b'b', b'p', b'f', b'l', b'=', b'+=', b'-=', b'^=', b'<<=', b'+',
                  b'-', b'mem64[', b'mem32[', b']', b'carry?', b'zero?', b'less?', b'?', b'0', b'8',
                  b'99999999999999999999', b' ', b'\t', b'#', b'\r', b'\xff', b'\n']


def programsoup(count, seed):
    """count lines of random tokens of the program language."""
    r = random.Random(int(seed))
    return lines(*(soup(r, PROGRAM_TOKENS[:-1], 12) for _ in range(int(count))))


def example_program(name):
    with open(os.path.join(SRC, 'examples', name + '.corla'), 'rb') as f:
        return f.read()


def programlines(where, count):
    """A program of about count lines: 'body' (the sum example with its
    addition repeated), 'empty' (the example, then empty lines), 'comment'
    (the example, then one comment line of count bytes)."""
    text = example_program('sum')
    n = int(count)
    if where == 'body':
        return text.replace(b's += x\n', b's += x\n' * max(1, n - text.count(b'\n')))
    if where == 'empty':
        return text + b'\n' * n
    if where == 'comment':
        return text + b'# ' + b'x' * n + b'\n'
    raise ValueError(where)


def malformedprogram():
    """Every line of the bundled examples changed in each of several ways: a
    word left out, a word added, an undeclared variable, a number out of
    range, a flag that no line sets, a label that does not exist. Each
    change in a copy of its example of its own, the copies one routine after
    another (the changed entries keep their own name)."""
    out = []
    for name in ('sum', 'max', 'cipher'):
        ls = example_program(name).split(b'\n')[:-1]
        for i, line in enumerate(ls):
            ws = line.split(b' ')
            changes = [b' '.join(ws[:-1]), line + b' zz', b' '.join(ws[:1] + [b'zz'] + ws[2:]),
                       line.replace(b'0', b'99999999999999999999', 1), line.replace(b'zero', b'carry'),
                       line.replace(b'goto ', b'goto nowhere ', 1), line + b' ?', b'? ' + line]
            for k, change in enumerate(changes):
                if change == line:
                    continue
                copy = list(ls)
                copy[i] = change
                text = b'\n'.join(copy) + b'\n'
                entry = b'enter %s_%d_%d' % (name.encode(), i, k)
                out.append(text.replace(b'enter ' + name.encode(), entry, 1))
    return b''.join(out)


def outofregisters(count):
    """A routine with count int64 values live at once: more than the
    machine names."""
    n = int(count)
    vs = [b'v%d' % i for i in range(n)]
    src = [b'enter many', b'int64 p', b'int64 r'] + [b'int64 ' + v for v in vs] + [b'input p']
    src += [v + b' = mem64[p + %d]' % (8 * i) for i, v in enumerate(vs)]
    src += [b'mem64[p + %d] = ' % (8 * i) + v for i, v in enumerate(vs)]
    src += [b'r = p', b'return r']
    return lines(*src)


def shortnames(name, count):
    """The example for a description whose int64 table names only count
    registers: the program, and that description (the driver's -m)."""
    with open(os.path.join(SRC, 'examples', 'x86-64.desc'), 'rb') as f:
        desc = f.read().split(b'\n')
    for i, line in enumerate(desc):
        if line.startswith(b':name:int64:'):
            desc[i] = b':'.join(line.split(b':')[:3 + int(count)])
    return example_program(name), b'\n'.join(desc)


GENERATORS = {
    'example': example,
    'garbage': garbage,
    'garbage-after-switch': garbage_after_switch,
    'tokensoup': tokensoup,
    'longline': longline,
    'emptylines': emptylines,
    'nulcr': nulcr,
    'syntaxlines': syntaxlines,
    'prefixchain': prefixchain,
    'longprefix': longprefix,
    'program': program,
    'regsrandom': regsrandom,
    'asmprogram': asmprogram,
    'malformed': malformed,
    'stream': stream,
    'stackarg-empty': stackarg_empty,
    'stackarg-bound': stackarg_bound,
    'asmmalformed': asmmalformed,
    'asmregisters': asmregisters,
    'asmlines': asmlines,
    'programsoup': programsoup,
    'programlines': programlines,
    'malformedprogram': malformedprogram,
    'outofregisters': outofregisters,
    'shortnames': shortnames,
}


def generate(name, args):
    return GENERATORS[name](*args)
