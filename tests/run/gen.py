#!/usr/bin/env python3
"""Random programs over a bundled description, run against C.

Each program is one or two routines in the language of examples/x86-64.desc
(or, with --machine aarch64, of examples/aarch64.desc), with a C equivalent
of each. Every routine goes through corla-ops and
corla-regs on its own, the allocated streams are concatenated and go through
corla-asm, and the assembly is linked with the harness (harness.c, tramp.S),
which calls every routine on many inputs and compares it with its C
equivalent. A mismatch prints the seed, the program and the inputs.

  gen.py run --bin DIR [--asm FILE] [--desc FILE] [--count N] [--first SEED]
             [--inputs K] [--jobs J] [--work DIR]
      N programs from seed SEED on (default 200 from 1), K inputs each.
  gen.py selftest
      the harness and the trampoline must report each fault of the routines
      of selftest.S.
  gen.py show SEED [--desc FILE]
      writes the program of SEED and its C equivalent.
  gen.py case --bin DIR [--asm FILE] [--desc FILE] CASE.corla...
      written cases (cases/): CASE.c beside CASE.corla holds its C
      equivalent and it must agree with C; without CASE.c the pipeline must
      refuse CASE.corla.
  gen.py flags --bin DIR [--asm FILE] [--desc FILE] [--faulty FILE]
      the flags after the shifts and rotates, at the count edges: every flag
      that the description offers, or keeps (does not name), must agree with
      C at every count. With
      --faulty FILE the syntax lines of FILE replace those of the same
      pattern, and every offer that the description has dropped since must
      disagree with C (this shows what the test catches).

DIR holds corla-ops, corla-regs and corla-asm; --asm names another corla-asm.
--machine aarch64 (run, show, selftest) generates for examples/aarch64.desc
and builds and runs with the cross tools and qemu-aarch64, with the harness's
model and trampoline of aarch64/; flags and case are x86-64's.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))
DESC = os.path.join(SRC, 'examples', 'x86-64.desc')

MEMBYTES = 512          # the block of model.h
FLOATS = 384            # doubles from here on
LOG = 256               # flag records go to [LOG, FLOATS)
FLAGS = ('carry', 'zero', 'less')
CFLAG = {'carry': 'CF', 'zero': 'ZF', 'less': 'LF'}

# ---------------------------------------------------------------------------
# The description: which flags each syntax line offers and which it mentions.


def read_desc(text):
    """Maps (pattern, is_float) to (offered flags, mentioned flags) of the
    first syntax line of that pattern that offers flags, or else the first.
    A flag descriptor (>?carry) offers the flag unless the line also marks
    it asm.undefined/carry, which destroys it without delivering it; both
    mention it. PLAIN collects the patterns that also have a line that
    mentions no flag (the AArch64 add beside adds): a line that asks for no
    flag gets that one, and keeps every flag."""
    forms = {}
    for line in text.split('\n'):
        if not line or line.startswith(':'):
            continue
        fields = line.split(':')
        key = (fields[0], any('=float80' in d for d in fields[1:]))
        offered, mentioned = set(), set()
        for d in fields[1:]:
            if d.startswith('>?'):
                offered.add(d[2:])
            if d.replace(' ', '').startswith('>?'):
                mentioned.add(d.replace(' ', '')[2:])
        offered -= {d[len('asm.undefined/'):] for d in fields[1:] if d.startswith('asm.undefined/')}
        if not mentioned:
            PLAIN.add(key)
        if key not in forms or (offered and not forms[key][0]):
            forms[key] = (offered, mentioned)
    return forms


PLAIN = set()


def replace_lines(text, faulty):
    """text with every syntax line whose pattern a line of faulty has replaced
    by the faulty lines of that pattern."""
    by_pattern = {}
    for line in faulty.split('\n'):
        if line and not line.startswith(':'):
            by_pattern.setdefault(line.split(':')[0], []).append(line)
    out, done = [], set()
    for line in text.split('\n'):
        pat = line.split(':')[0] if line and not line.startswith(':') else None
        if pat in by_pattern:
            if pat not in done:
                out.extend(by_pattern[pat])
                done.add(pat)
            continue
        out.append(line)
    return '\n'.join(out)


# ---------------------------------------------------------------------------
# The instruction forms that set flags, with their C meaning (model.h).
# kind: reg (a second variable), imm (a sign-extended 32-bit immediate),
# count64 / count32 (an immediate shift count), cl (a count in a variable).

FORMS = [
    ('r += n', 'add', 'imm'), ('r += s', 'add', 'reg'), ('r += s + carry', 'adc', 'reg'),
    ('r -= n', 'sub', 'imm'), ('r -= s', 'sub', 'reg'),
    ('r ^= n', '^', 'imm'), ('r ^= s', '^', 'reg'),
    ('r &= n', '&', 'imm'), ('r &= s', '&', 'reg'),
    ('r |= n', '|', 'imm'), ('r |= s', '|', 'reg'),
    ('r <<= n', 'shl', 'count64'), ('r >>= n', 'shr', 'count64'),
    ('(int64) r >>= n', 'sar', 'count64'),
    ('r <<<= n', 'rol', 'count64'), ('r >>>= n', 'ror', 'count64'),
    ('r <<= s', 'shl', 'cl'), ('r >>= s', 'shr', 'cl'),
    ('uint32 r += s', 'addl', 'reg'), ('uint32 r ^= s', 'xorl', 'reg'),
    ('uint32 r <<<= n', 'roll', 'count32'),
    ('r - n', 'cmp', 'imm'), ('r - s', 'cmp', 'reg'),
]

# AArch64 (examples/aarch64.desc): the flag-setting forms, each of which
# also has a plain form (but cmp and tst); kind u12 is an immediate 0 to 4095.
FORMS_A64 = [
    ('r += n', 'add', 'u12'), ('r += s', 'add', 'reg'), ('r += s + carry', 'adc', 'reg'),
    ('r -= n', 'sub', 'u12'), ('r -= s', 'sub', 'reg'), ('r -= s + !carry', 'sbc', 'reg'),
    ('r &= s', '&', 'reg'), ('r - n', 'cmp', 'u12'), ('r - s', 'cmp', 'reg'), ('r & s', 'tst', 'reg'),
]
# The C of a plain form: it keeps every flag.
PLAINC = {'add': 'V_{a} + {b}', 'sub': 'V_{a} - {b}', 'adc': 'V_{a} + {b} + (u64)CF',
          'sbc': 'V_{a} - {b} - (u64)(1 - CF)', '&': 'V_{a} & {b}'}
# Forms without flags, with their C: r, s, t variables, n a shift count.
PLAINOPS_A64 = [
    ('r ^= s', 'V_r ^ V_s'), ('r |= s', 'V_r | V_s'),
    ('r = s + t', 'V_s + V_t'), ('r = s - t', 'V_s - V_t'), ('r = s & t', 'V_s & V_t'),
    ('r = s | t', 'V_s | V_t'), ('r = s ^ t', 'V_s ^ V_t'), ('r = s * t', 'V_s * V_t'),
    ('(uint128) r = s * t >> 64', '(u64)((unsigned __int128)V_s * V_t >> 64)'),
    ('(int128) r = s * t >> 64', '(u64)((__int128)(int64_t)V_s * (int64_t)V_t >> 64)'),
    ('r = s * t + u', 'V_s * V_t + V_u'), ('r = u - s * t', 'V_u - V_s * V_t'),
    ('r <<= n', 'V_r << {n}'), ('r >>= n', 'V_r >> {n}'),
    ('(int64) r >>= n', '(u64)((int64_t)V_r >> {n})'), ('r >>>= n', 'm_ror(V_r, {n})'),
    ('r <<<= n', 'm_rol(V_r, {n})'),
    ('r <<= s', 'V_r << (V_s & 63)'), ('r >>= s', 'V_r >> (V_s & 63)'),
    ('(int64) r >>= s', '(u64)((int64_t)V_r >> (V_s & 63))'), ('r >>>= s', 'm_ror(V_r, V_s)'),
    ('uint32 r += s', '(u32)(V_r + V_s)'), ('uint32 r -= s', '(u32)(V_r - V_s)'),
    ('uint32 r ^= s', '(u32)(V_r ^ V_s)'), ('uint32 r &= s', '(u32)(V_r & V_s)'),
    ('uint32 r |= s', '(u32)(V_r | V_s)'), ('uint32 r >>>= n', 'm_rol32(V_r, 32 - {n})'),
    ('uint32 r <<<= n', 'm_rol32(V_r, {n})'),
    ('r = s if F else t', '{F} ? V_s : V_t'),
]

IMM64_EDGES = [0, 1, 2, 0x7fffffff, 0x80000000, 0x80000001, 0xffffffff, 0x100000000,
               0x100000001, 0x7fffffffffffffff, 0x8000000000000000, 0xffffffffffffffff,
               0xffffffff80000000, 0xfffffffffffffffe]
# Sign-extended 32-bit immediates, the negative ones written modulo 2^64.
IMM32_EDGES = [0, 1, 2, 7, 0x7ffffffe, 0x7fffffff, 0xffffffffffffffff,
               0xffffffff80000000, 0xffffffff80000001, 0xfffffffffffffff8]
# Immediate counts are 1 to the width less 1: a count of 0 leaves the flags
# unchanged, and the description refuses it.
COUNT_EDGES = [1, 2, 31, 32, 33, 62, 63]

RESERVED = {'int64', 'stack64', 'float80', 'uint32', 'mem64', 'mem32', 'float64', 'goto',
            'if', 'label', 'enter', 'input', 'output', 'caller', 'leave', 'return', 'carry',
            'zero', 'less'}
# Names that must not confuse the assembly: registers, mnemonics, C symbols.
ODD_NAMES = ['rax', 'rsp', 'rcx', 'movq', 'ret', 'jmp', 'main', 'st', 'cl', 'text', 'L1', 'x']


# What differs between the machines: set by use_machine().
MACHINES = {
    'x86-64': dict(desc=DESC, membytes=512, floats=384, log=256, forms=FORMS, plainops=[], logic='m_logic',
                   flags=FLAGS, cflag=CFLAG, nargs=6, nregs=15, fp=True, clshifts=True, returnfirst=False,
                   cc=['gcc'], runner=[], include=[HERE], model=None, files=HERE,
                   odd=['rax', 'rsp', 'rcx', 'movq', 'ret', 'jmp', 'main', 'st', 'cl', 'text', 'L1', 'x']),
    'aarch64': dict(desc=os.path.join(SRC, 'examples', 'aarch64.desc'), membytes=256, floats=256, log=192,
                    forms=FORMS_A64, plainops=PLAINOPS_A64, logic='m_ands',
                    flags=('carry', 'zero', 'negative', 'overflow', 'less'),
                    cflag={'carry': 'CF', 'zero': 'ZF', 'negative': 'NF', 'overflow': 'VF', 'less': 'LF'},
                    nargs=8, nregs=28, fp=False, clshifts=False, returnfirst=True,
                    cc=['aarch64-linux-gnu-gcc'], runner=['qemu-aarch64', '-L', '/usr/aarch64-linux-gnu'],
                    include=[os.path.join(HERE, 'aarch64'), HERE], model='"aarch64/model.h"',
                    files=os.path.join(HERE, 'aarch64'),
                    odd=['x0', 'x19', 'w1', 'sp', 'xzr', 'ldr', 'adds', 'ret', 'b', 'lr', 'main', 'text', 'L1']),
}
M = MACHINES['x86-64']


def use_machine(name):
    """Sets the globals of the machine NAME."""
    global M, MEMBYTES, FLOATS, LOG, FLAGS, CFLAG, FORMS, ODD_NAMES
    M = MACHINES[name]
    MEMBYTES, FLOATS, LOG = M['membytes'], M['floats'], M['log']
    FLAGS, CFLAG, FORMS, ODD_NAMES = M['flags'], M['cflag'], M['forms'], M['odd']
    RESERVED.update(('negative', 'overflow', 'pair64', 'else', 'uint128', 'int128'))


def compileflags():
    """The compiler, its include options and the model header of the machine."""
    out = list(M['cc'])
    for d in M['include']:
        out += ['-I', d]
    if M['model']:
        out.append('-DCORLA_MODEL=%s' % M['model'])
    return out


def lit(v, rng):
    """An immediate as the program writes it: decimal or hexadecimal."""
    return str(v) if rng.random() < 0.5 else hex(v)


class Routine:
    """One generated routine: its program lines and its C equivalent."""

    def __init__(self, rng, forms, name, labels):
        self.rng, self.forms, self.name = rng, forms, name
        self.labelpool = labels
        self.prog, self.c = [], []
        self.used = set(RESERVED) | {name}
        self.valid = set()      # flags whose value the program may read now
        self.depth = 0
        self.nlog = 0

    # -- names ------------------------------------------------------------
    def fresh(self, base):
        rng = self.rng
        tries = 0
        while True:
            tries += 1
            if rng.random() < 0.15:
                n = rng.choice(ODD_NAMES)
            else:
                # past 100 names of a base (long AArch64 routines), wider
                n = '%s%d' % (base, rng.randrange(100 if tries < 300 else 100000))
            if n not in self.used:
                self.used.add(n)
                return n

    def label(self):
        if self.labelpool and self.rng.random() < 0.5:
            n = self.labelpool.pop(0)
            if n not in self.used:
                self.used.add(n)
                return n
        return self.fresh('l')

    def emit(self, prog, c):
        self.prog.append(prog)
        self.c.append(c)

    # -- building blocks ----------------------------------------------------
    def data(self):
        return self.rng.choice(self.datavars)

    def u12(self):
        rng = self.rng
        return rng.choice([0, 1, 2, 7, 4094, 4095]) if rng.random() < 0.6 else rng.randrange(4096)

    def imm32(self):
        rng = self.rng
        return rng.choice(IMM32_EDGES) if rng.random() < 0.6 else rng.randrange(0, 1 << 31)

    def imm64(self):
        rng = self.rng
        r = rng.random()
        if r < 0.5:
            return rng.choice(IMM64_EDGES)
        if r < 0.7:
            return rng.randrange(0, 70)
        return rng.randrange(0, 1 << 64)

    def count(self, bits):
        rng = self.rng
        if bits == 32:
            return rng.choice([1, 2, 15, 16, 30, 31]) if rng.random() < 0.7 else rng.randrange(1, 32)
        return rng.choice(COUNT_EDGES) if rng.random() < 0.7 else rng.randrange(1, 64)

    def address(self, size, floats=False):
        """A pointer variable and an offset that stay inside the integer part
        of the block (or its float part), whatever the pointer's range."""
        rng = self.rng
        lo, hi = (FLOATS, MEMBYTES) if floats else (0, FLOATS)
        choices = []
        for p, (plo, phi) in self.ptrs.items():
            first = max(0, lo - plo)
            last = hi - size - phi
            if last >= first:
                choices.append((p, first, last))
        p, first, last = rng.choice(choices)
        step = 8 if (floats or size == 8 and rng.random() < 0.8) else 4
        off = first + rng.randrange(0, (last - first) // step + 1) * step
        if off > last:
            off = first
        return p, off

    def flagset(self, offered):
        """The flags a line asks for: often all that its form offers."""
        rng = self.rng
        offered = sorted(offered)
        if not offered or rng.random() < 0.2:
            return []
        if rng.random() < 0.5:
            return offered
        return [f for f in offered if rng.random() < 0.6] or [rng.choice(offered)]

    def after_flags(self, form, asked):
        _, mentioned = self.forms[(form, False)]
        if not asked and (form, False) in PLAIN:
            mentioned = set()
        self.valid = (self.valid - mentioned) | set(asked)

    def capture(self, flag, off=None):
        """Records the flag in the block: t is 1 if it is set. Only moves and
        jumps, which keep every flag."""
        t = self.t
        skip = self.label()
        p = self.base
        if off is None:
            off = LOG + 8 * (self.nlog % ((FLOATS - LOG) // 8))
            self.nlog += 1
        self.emit('%s = 0' % t, 'V_%s = 0;' % t)
        self.emit('goto %s if !%s' % (skip, flag), 'if (!%s) goto L_%s;' % (CFLAG[flag], skip))
        self.emit('%s = 1' % t, 'V_%s = 1;' % t)
        self.emit('label %s' % skip, 'L_%s:;' % skip)
        self.emit('mem64[%s + %d] = %s' % (p, off, t), 'st64(V_%s + %d, V_%s);' % (p, off, t))

    def flagop(self, form=None, asked=None):
        """One instruction of a flag-setting form; returns the flags asked."""
        rng = self.rng
        while form is None:
            pat, op, kind = rng.choice(FORMS)
            if op in ('adc', 'sbc') and 'carry' not in self.valid:
                continue
            if kind == 'cl' and not self.clshifts:
                continue
            form = (pat, op, kind)
        pat, op, kind = form
        offered, _ = self.forms[(pat, False)]
        if asked is None:
            asked = self.flagset(offered)
        a = self.data()
        if kind == 'reg':
            b = self.data()
            bc = 'V_' + b
        elif kind in ('imm', 'u12'):
            v = self.imm32() if kind == 'imm' else self.u12()
            b = lit(v, rng)
            bc = '0x%xull' % v
        elif kind in ('count64', 'count32'):
            v = self.count(64 if kind == 'count64' else 32)
            b = lit(v, rng)
            bc = '%du' % v
        else:
            # The count goes through a copy made right before the shift, so
            # that its value alone is in %rcx.
            b = self.cnt
            src = self.data()
            self.emit('%s = %s' % (b, src), 'V_%s = V_%s;' % (b, src))
            bc = 'V_' + b
        words = {'r': a, 's': b, 'n': b}
        text = ' '.join(words.get(w, w) for w in pat.split(' '))
        prefix = ''.join('%s? ' % f for f in asked)
        if not asked and (pat, False) in PLAIN:
            c = 'V_%s = %s;' % (a, PLAINC[op].format(a=a, b=bc))
        elif op in ('^', '&', '|'):
            c = 'V_%s = %s(V_%s %s %s);' % (a, M['logic'], a, op, bc)
        elif op == 'tst':
            c = '(void)m_ands(V_%s & %s);' % (a, bc)
        elif op == 'cmp':
            c = '(void)m_sub(V_%s, %s);' % (a, bc)
        else:
            c = 'V_%s = m_%s(V_%s, %s);' % (a, op, a, bc)
        self.emit(prefix + text, c)
        self.after_flags(pat, asked)
        return asked

    def statement(self):
        rng = self.rng
        r = rng.random()
        if r < 0.40:
            asked = self.flagop()
            for f in asked:
                if rng.random() < 0.8:
                    self.moves(rng.randrange(0, 2))
                    if f in self.valid:
                        self.capture(f)
        elif r < 0.47:
            a = self.data()
            v = self.imm64()
            self.emit('%s = %s' % (a, lit(v, rng)), 'V_%s = 0x%xull;' % (a, v))
        elif r < 0.52:
            a, b = self.data(), self.data()
            self.emit('%s = %s' % (a, b), 'V_%s = V_%s;' % (a, b))
        elif r < 0.70:
            self.memory()
        elif r < 0.78:
            self.stack()
        elif r < 0.90 and self.floats:
            self.floatop()
        elif r < 0.90 and M['plainops']:
            self.plainop()
        elif self.valid:
            self.capture(rng.choice(sorted(self.valid)))
        else:
            self.moves(1)

    def plainop(self):
        """An instruction that touches no flag (AArch64): its C keeps them."""
        rng = self.rng
        while True:
            pat, c = rng.choice(M['plainops'])
            if ' F ' not in pat or self.valid:
                break
        words = {w: self.data() for w in ('r', 's', 't', 'u')}
        n = self.count(32 if pat.startswith('uint32') else 64)
        flag = rng.choice(sorted(self.valid)) if self.valid else ''
        neg = rng.random() < 0.5
        words['n'] = lit(n, rng)
        words['F'] = ('!' if neg else '') + flag
        text = ' '.join(words.get(w, w) for w in pat.split(' '))
        c = re.sub(r'\bV_([rstu])\b', lambda m: 'V_' + words[m.group(1)], c)
        c = c.format(n='%du' % n, F=('!' if neg else '') + CFLAG.get(flag, ''))
        self.emit(text, 'V_%s = %s;' % (words['r'], c))

    def moves(self, n):
        """Lines that keep every flag: moves, loads, stores."""
        for _ in range(n):
            if self.rng.random() < 0.5:
                self.memory()
            else:
                a, b = self.data(), self.data()
                self.emit('%s = %s' % (a, b), 'V_%s = V_%s;' % (a, b))

    def memory(self):
        rng = self.rng
        a = self.data()
        if rng.random() < 0.75:
            p, off = self.address(8)
            if rng.random() < 0.5:
                self.emit('%s = mem64[%s + %d]' % (a, p, off), 'V_%s = ld64(V_%s + %d);' % (a, p, off))
            else:
                self.emit('mem64[%s + %d] = %s' % (p, off, a), 'st64(V_%s + %d, V_%s);' % (p, off, a))
        else:
            p, off = self.address(4)
            if rng.random() < 0.5:
                self.emit('%s = mem32[%s + %d]' % (a, p, off), 'V_%s = ld32(V_%s + %d);' % (a, p, off))
            else:
                self.emit('mem32[%s + %d] = %s' % (p, off, a), 'st32(V_%s + %d, V_%s);' % (p, off, a))

    def stack(self):
        rng = self.rng
        s = rng.choice(self.stackvars)
        a = self.data()
        if s in self.stackset and rng.random() < 0.5:
            self.emit('%s = %s' % (a, s), 'V_%s = V_%s;' % (a, s))
        else:
            self.emit('%s = %s' % (s, a), 'V_%s = V_%s;' % (s, a))
            # a slot written in a branch or a loop may still be unwritten after it
            if not self.depth:
                self.stackset.add(s)

    def floatop(self):
        rng = self.rng
        f, g = rng.choice(self.floats), rng.choice(self.floats)
        r = rng.random()
        if r < 0.35:
            self.emit('%s += %s' % (f, g), 'F_%s = F_%s + F_%s;' % (f, f, g))
        elif r < 0.7:
            self.emit('%s *= %s' % (f, g), 'F_%s = F_%s * F_%s;' % (f, f, g))
        elif r < 0.85:
            p, off = self.address(8, floats=True)
            self.emit('%s = float64[%s + %d]' % (f, p, off), 'F_%s = ldf(V_%s + %d);' % (f, p, off))
        else:
            p, off = self.address(8, floats=True)
            self.emit('float64[%s + %d] = %s' % (p, off, f), 'stf(V_%s + %d, F_%s);' % (p, off, f))

    def block(self, n, depth):
        self.depth = depth
        for _ in range(n):
            self.depth = depth
            r = self.rng.random()
            if depth < 2 and r < 0.12:
                self.branch(depth)
            elif depth < 2 and r < 0.20 and self.loopvars[depth:]:
                self.loop(depth)
            else:
                self.statement()

    def branch(self, depth):
        """if/else on a flag of a flag-setting line."""
        rng = self.rng
        for _ in range(20):
            form = rng.choice(FORMS)
            offered, _ = self.forms[(form[0], False)]
            if offered and (form[1] not in ('adc', 'sbc') or 'carry' in self.valid) and \
                    (form[2] != 'cl' or self.clshifts):
                break
        else:
            return
        flag = rng.choice(sorted(offered))
        self.flagop(form, [flag])
        neg = rng.random() < 0.5
        other, end = self.label(), self.label()
        self.emit('goto %s if %s%s' % (other, '!' if neg else '', flag),
                  'if (%s%s) goto L_%s;' % ('!' if neg else '', CFLAG[flag], other))
        self.valid = set()
        self.block(self.rng.randrange(1, 5), depth + 1)
        if rng.random() < 0.7:
            self.emit('goto %s' % end, 'goto L_%s;' % end)
            self.emit('label %s' % other, 'L_%s:;' % other)
            self.valid = set()
            self.block(self.rng.randrange(1, 5), depth + 1)
            self.emit('label %s' % end, 'L_%s:;' % end)
        else:
            self.emit('label %s' % other, 'L_%s:;' % other)
        self.valid = set()

    def loop(self, depth):
        """A counted loop of 0 to 7 turns, the count taken from a variable;
        a pointer may step through the block."""
        rng = self.rng
        i = self.loopvars[depth]
        src = self.data()
        top, end = self.label(), self.label()
        self.emit('%s = %s' % (i, src), 'V_%s = V_%s;' % (i, src))
        if ('r &= n', False) in self.forms:
            self.emit('%s &= 7' % i, 'V_%s = m_logic(V_%s & 7);' % (i, i))
        else:
            self.emit('%s = 7' % self.t, 'V_%s = 7;' % self.t)
            self.emit('%s &= %s' % (i, self.t), 'V_%s = V_%s & 7;' % (i, i))
        self.emit('zero? %s - 0' % i, '(void)m_sub(V_%s, 0);' % i)
        self.emit('goto %s if zero' % end, 'if (ZF) goto L_%s;' % end)
        self.emit('label %s' % top, 'L_%s:;' % top)
        self.valid = set()
        step = None
        # only an outermost loop steps the pointer: its turns are not repeated
        if self.stepper and depth == 0 and rng.random() < 0.6:
            step = self.stepper
            lo, hi = self.ptrs[step]
            self.ptrs[step] = (lo, hi + 7 * 8)
        self.block(rng.randrange(1, 6), depth + 1)
        if step:
            self.emit('%s += 8' % step, 'V_%s = m_add(V_%s, 8);' % (step, step))
        self.emit('zero? %s -= 1' % i, 'V_%s = m_sub(V_%s, 1);' % (i, i))
        self.emit('goto %s if !zero' % top, 'if (!ZF) goto L_%s;' % top)
        self.emit('label %s' % end, 'L_%s:;' % end)
        self.valid = set()

    # -- the whole routine ----------------------------------------------------
    def generate(self, size):
        rng = self.rng
        self.clshifts = M['clshifts'] and rng.random() < 0.6
        nin = rng.randrange(1, M['nargs'] + 1)
        nstackin = rng.choice([0, 0, 1, 2, 3])
        nstack = rng.choice([0, 1, 2, 4, 6, 20]) if rng.random() < 0.8 else rng.randrange(0, 24)
        nfloat = rng.choice([0, 0, 1, 2, 3, 5]) if M['fp'] else 0
        nloops = rng.choice([0, 1, 2])
        ncaller = rng.choice([0, 0, 1, 2, 6, 10]) if rng.random() < 0.5 else 0
        keepcaller = rng.random() < 0.5
        nout = rng.choice([0, 0, 1, 2, 3])
        returns = rng.random() < 0.8
        if returns and M['returnfirst']:
            # the result leaves in the first argument register, as output 1 would
            nout = 0
        ptrpos = rng.randrange(nin)
        # The outputs and a count in %rcx need the registers of the inputs:
        # then the inputs are copied first, and their values end there.
        copyin = self.clshifts or nout > 0 or M['returnfirst'] or rng.random() < 0.3
        stepper = rng.random() < 0.6
        # At most 14 int64 values live at once, of the 15 registers: the
        # pointer, the flag record t, the shift count, the loop counters, the
        # stepping pointer, the outputs and the result at the end, the callers'
        # values kept in their registers, and the data.
        room = M['nregs'] - 1 - (3 + self.clshifts + nloops + stepper + nout)
        if keepcaller:
            ncaller = min(ncaller, max(0, room - 2))
            room -= ncaller
        ndata = rng.randrange(2, max(3, room + 1))

        ins = [self.fresh('in') for _ in range(nin)]
        self.base = self.fresh('p') if copyin else ins[ptrpos]
        others = [v for k, v in enumerate(ins) if k != ptrpos]
        self.callers = [self.fresh('k') for _ in range(ncaller)]
        if copyin:
            self.datavars = []
        else:
            self.datavars = others[:ndata]
        spilled = [] if keepcaller else self.callers[:ndata]
        self.datavars += spilled
        while len(self.datavars) < ndata:
            self.datavars.append(self.fresh('v'))
        self.stackvars = [self.fresh('s') for _ in range(max(nstack, 1))]
        self.stackins = [self.fresh('sa') for _ in range(nstackin)]
        self.floats = [self.fresh('f') for _ in range(nfloat)]
        self.loopvars = [self.fresh('i') for _ in range(nloops)]
        self.outs = [self.fresh('o') for _ in range(nout)]
        self.t = self.fresh('t')
        self.cnt = self.fresh('c')
        self.ret = self.fresh('r')
        self.stepper = self.fresh('q') if stepper else None
        self.stackset = set(self.stackins)
        saved = [(v, self.fresh('ks')) for v in spilled]

        ints = ins + [self.base, self.t, self.cnt, self.ret] + self.datavars + self.loopvars + \
            self.callers + self.outs + ([self.stepper] if stepper else [])
        decls = [('int64 %s' % v, 'u64 V_%s = 0;' % v) for v in dict.fromkeys(ints)]
        decls += [('stack64 %s' % v, 'u64 V_%s = 0;' % v)
                  for v in self.stackvars + self.stackins + [s for _, s in saved]]
        decls += [('float80 %s' % v, 'long double F_%s = 0;' % v) for v in self.floats]
        rng.shuffle(decls)
        self.emit('enter %s' % self.name, '')
        for p, c in decls:
            self.emit(p, c)
        for k, v in enumerate(ins):
            self.emit('input %s' % v, 'V_%s = A[%d];' % (v, k))
        for k, v in enumerate(self.stackins):
            self.emit('input %s' % v, 'V_%s = S[%d];' % (v, k))
        for v in self.outs:
            self.emit('output %s' % v, '')
        for v in self.callers:
            self.emit('caller %s' % v, '')
        # The callers' values that the routine keeps in slots, the copies of
        # the inputs, then a value for every variable.
        for v, s in saved:
            self.emit('%s = %s' % (s, v), '')
        if copyin:
            self.emit('%s = %s' % (self.base, ins[ptrpos]), 'V_%s = V_%s;' % (self.base, ins[ptrpos]))
        for v in self.datavars:
            if v in others:
                continue
            r = rng.random()
            if copyin and others and r < 0.7:
                src = others.pop(0)
            elif self.stackins and r < 0.75:
                src = rng.choice(self.stackins)
            elif r < 0.9:
                val = self.imm64()
                self.emit('%s = %s' % (v, lit(val, rng)), 'V_%s = 0x%xull;' % (v, val))
                continue
            else:
                off = 8 * rng.randrange(FLOATS // 8)
                self.emit('%s = mem64[%s + %d]' % (v, self.base, off),
                          'V_%s = ld64(V_%s + %d);' % (v, self.base, off))
                continue
            self.emit('%s = %s' % (v, src), 'V_%s = V_%s;' % (v, src))
        if copyin:
            # An input that is never read stays live to the end of its block,
            # in its register: read each one, so that its value ends here.
            for v in others:
                self.emit('%s = %s' % (self.t, v), 'V_%s = V_%s;' % (self.t, v))
        self.ptrs = {self.base: (0, 0)}
        if stepper:
            off = 8 * rng.randrange(0, 24)
            self.emit('%s = %s' % (self.stepper, self.base), 'V_%s = V_%s;' % (self.stepper, self.base))
            self.emit('%s += %d' % (self.stepper, off),
                      'V_%s = m_add(V_%s, %d);' % (self.stepper, self.stepper, off))
            self.ptrs[self.stepper] = (off, off)
        for f in self.floats:
            p, off = self.address(8, floats=True)
            self.emit('%s = float64[%s + %d]' % (f, p, off), 'F_%s = ldf(V_%s + %d);' % (f, p, off))
        # Many stack values at once: every slot is written now, and read back
        # at the end.
        for s in self.stackvars[:nstack]:
            a = self.data()
            self.emit('%s = %s' % (s, a), 'V_%s = V_%s;' % (s, a))
            self.stackset.add(s)
        self.valid = set()
        self.block(size, 0)
        # The results: the floats to the block, the outputs, the data and the
        # stack values folded into r, the callers' values back.
        for f in self.floats:
            p, off = self.address(8, floats=True)
            self.emit('float64[%s + %d] = %s' % (p, off, f), 'stf(V_%s + %d, F_%s);' % (p, off, f))
        for v in self.outs:
            src = self.data()
            self.emit('%s = %s' % (v, src), 'V_%s = V_%s;' % (v, src))
        folded = self.datavars + sorted(self.stackset)
        r = self.ret
        self.emit('%s = %s' % (r, folded[0]), 'V_%s = V_%s;' % (r, folded[0]))
        for v in folded[1:]:
            if v in self.stackset:
                self.emit('%s = %s' % (self.t, v), 'V_%s = V_%s;' % (self.t, v))
                v = self.t
            op = rng.choice(['+=', '^=', '-='])
            if op == '^=':
                self.emit('%s ^= %s' % (r, v), 'V_%s = %s(V_%s ^ V_%s);' % (r, M['logic'], r, v))
            else:
                cop = 'm_add' if op == '+=' else 'm_sub'
                self.emit('%s %s %s' % (r, op, v), 'V_%s = %s(V_%s, V_%s);' % (r, cop, r, v))
            if rng.random() < 0.3:
                self.emit('%s <<<= 7' % r, 'V_%s = m_rol(V_%s, 7);' % (r, r))
        for v, s in saved:
            self.emit('%s = %s' % (v, s), '')
        outs = ''.join('OUT[%d] = V_%s; ' % (k, v) for k, v in enumerate(self.outs))
        if returns:
            self.emit('return %s' % r, outs + 'return V_%s;' % r)
        else:
            p, off = self.address(8)
            self.emit('mem64[%s + %d] = %s' % (p, off, r), 'st64(V_%s + %d, V_%s);' % (p, off, r))
            self.emit('leave', outs + 'return 0;')
        self.info = dict(nstack=nstackin, ptrmask=1 << ptrpos, returns=int(returns), noutputs=nout)

    def ctext(self):
        body = '\n  '.join(c for c in self.c if c)
        return ('static u64 ref_%s(const u64 *A, const u64 *S, u64 *OUT) {\n'
                '  (void)A; (void)S; (void)OUT;\n  CF = ZF = LF = 2;\n  %s\n}\n' % (self.name, body))


def program(seed, desc, size=None):
    """The routines of SEED: a list of Routine."""
    rng = random.Random(seed)
    forms = read_desc(desc)
    n = 2 if rng.random() < 0.25 else 1
    # the second routine reuses the first one's label names
    labels = []
    routines = []
    for k in range(n):
        r = Routine(random.Random(rng.randrange(1 << 62)), forms, 'g%d_%d' % (seed, k), list(labels))
        r.generate(size or rng.randrange(4, 28))
        labels = [l.split(' ', 1)[1] for l in r.prog if l.startswith('label ')]
        routines.append(r)
    return routines


def ctable(routines):
    out = ['#include "model.h"\n']
    for r in routines:
        out.append('extern char %s[];\n' % r.name)
    for r in routines:
        out.append(r.ctext())
    out.append('const struct corla_routine corla_routines[] = {\n')
    for r in routines:
        i = r.info
        out.append('  {"%s", %s, ref_%s, %d, %du, %d, %d},\n' % (
            r.name, r.name, r.name, i['nstack'], i['ptrmask'], i['returns'], i['noutputs']))
    out.append('};\nconst int corla_nroutines = %d;\n' % len(routines))
    return ''.join(out)


# ---------------------------------------------------------------------------
# Running


class Tools:
    def __init__(self, args):
        b = os.path.abspath(args.bin)
        self.ops = os.path.join(b, 'corla-ops')
        self.regs = os.path.join(b, 'corla-regs')
        self.asm = os.path.abspath(args.asm) if args.asm else os.path.join(b, 'corla-asm')
        for t in (self.ops, self.regs, self.asm):
            if not os.access(t, os.X_OK):
                sys.exit('no program %s' % t)
        self.work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix='corla-run-')
        os.makedirs(self.work, exist_ok=True)
        self.cc = [os.environ['CC']] + compileflags()[1:] if 'CC' in os.environ else compileflags()
        objs = []
        for src in (os.path.join(HERE, 'harness.c'), os.path.join(M['files'], 'tramp.S')):
            obj = os.path.join(self.work, os.path.basename(src).split('.')[0] + '.o')
            subprocess.run(self.cc + ['-O1', '-c', '-Wall', '-Werror', src, '-o', obj], check=True)
            objs.append(obj)
        self.objs = objs


def run(cmd, data, **kw):
    return subprocess.run(cmd, input=data, capture_output=True, timeout=120, **kw)


class Failure(Exception):
    pass


def pipeline(tools, desc, texts, where, source=False):
    """Each routine text through corla-ops and corla-regs, the allocated
    streams together through corla-asm (with --source where/prog.corla, so
    that the assembly carries .file and .loc lines, if source); writes
    where/prog.corla, prog.stream and prog.s. Returns ('ok', ''), ('error', the stream's error lines) or
    ('refused', the diagnostics of corla-asm)."""
    streams = []
    with open(os.path.join(where, 'prog.corla'), 'w') as f:
        f.write(''.join(texts))
    for src in texts:
        ops = run([tools.ops], (desc + src).encode())
        if ops.returncode or ops.stderr:
            raise Failure('corla-ops exit %d: %s' % (ops.returncode, ops.stderr.decode()[:500]))
        regs = run([tools.regs], ops.stdout)
        if regs.returncode or regs.stderr:
            raise Failure('corla-regs exit %d: %s' % (regs.returncode, regs.stderr.decode()[:500]))
        streams.append(regs.stdout)
    with open(os.path.join(where, 'prog.stream'), 'wb') as f:
        f.write(b''.join(streams))
    errors = [l for s in streams for l in s.decode().split('\n') if l.startswith('error:')]
    if errors:
        return 'error', '\n  '.join(errors[:5])
    asm = run([tools.asm] + (['--source', os.path.join(where, 'prog.corla')] if source else []),
              b''.join(streams))
    if asm.returncode == 1 and not asm.stdout and asm.stderr:
        return 'refused', asm.stderr.decode().strip()
    if asm.returncode or asm.stderr:
        raise Failure('corla-asm exit %d:\n%s' % (asm.returncode, asm.stderr.decode()[:2000]))
    with open(os.path.join(where, 'prog.s'), 'wb') as f:
        f.write(asm.stdout)
    return 'ok', ''


def link(tools, ctext, where):
    """Compiles the C equivalent with the assembly and the harness into
    where/prog."""
    with open(os.path.join(where, 'prog.c'), 'w') as f:
        f.write(ctext)
    cc = run(tools.cc + ['-O1', '-w', '-o', os.path.join(where, 'prog'),
              os.path.join(where, 'prog.c'), os.path.join(where, 'prog.s')] + tools.objs + ['-lm'], b'')
    if cc.returncode:
        raise Failure('assembling or linking failed:\n' + cc.stderr.decode()[:3000])


def assemble(tools, desc, routines, where, source=False):
    """The generated routines through the pipeline and linked; returns None,
    or the diagnostic when corla-asm refuses them for want of registers."""
    status, text = pipeline(tools, desc, ['\n'.join(r.prog) + '\n' for r in routines], where, source)
    if status == 'error':
        raise Failure('the program is not valid (a fault of the generator):\n  ' + text)
    if status == 'refused':
        if re.search(r'register', text) and re.search(r'live', text):
            return 'refused: ' + text.split('\n')[0]
        raise Failure('corla-asm refuses it:\n' + text[:2000])
    if source:
        # each .loc names the line of the file that its comment quotes
        lines = ''.join('\n'.join(r.prog) + '\n' for r in routines).split('\n')
        asm = open(os.path.join(where, 'prog.s')).read()
        comment = re.search(r'^:name:asm\.comment:(.*)$', desc, re.M)
        prefix = re.escape(comment.group(1) if comment else '#')
        locs = re.findall(r'^\s*' + prefix + r' (\d+): (.*)\n\s*\.loc 1 (\d+)', asm, re.M)
        if not locs:
            raise Failure('no .loc lines in the assembly of --source')
        for k, textk, n in locs:
            if k != n or lines[int(n) - 1] != textk:
                raise Failure('.loc 1 %s after the comment "%s: %s" names the line "%s"' % (
                    n, k, textk, lines[int(n) - 1] if int(n) <= len(lines) else ''))
    link(tools, ctable(routines), where)
    return None


def one(tools, desc, seed, inputs):
    """Runs the program of SEED; returns (status, text)."""
    where = os.path.join(tools.work, str(seed))
    os.makedirs(where, exist_ok=True)
    routines = program(seed, desc)
    try:
        # every third program with its source lines in the assembly
        refused = assemble(tools, desc, routines, where, seed % 3 == 0)
        if refused:
            return 'refused', 'seed %d: %s' % (seed, refused)
        res = run(M['runner'] + [os.path.join(where, 'prog'), str(seed), str(inputs)], b'')
        if res.returncode:
            raise Failure(res.stdout.decode()[:6000] + res.stderr.decode()[:2000] +
                          ('\n(exit %d)' % res.returncode))
    except Failure as e:
        return 'fail', ('seed %d: %s\n  program and its C equivalent kept in %s\n'
                        '  again: %s show %d; %s/prog %d %d [INPUT]\n' %
                        (seed, e, where, sys.argv[0], seed, where, seed, inputs))
    except subprocess.TimeoutExpired:
        return 'fail', 'seed %d: timed out, kept in %s\n' % (seed, where)
    shutil.rmtree(where, ignore_errors=True)
    return 'ok', ''


def cmd_run(args):
    tools = Tools(args)
    desc = open(args.desc).read()
    seeds = range(args.first, args.first + args.count)
    counts = {'ok': 0, 'fail': 0, 'refused': 0}
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for status, text in pool.map(lambda s: one(tools, desc, s, args.inputs), seeds):
            counts[status] += 1
            if status == 'fail':
                sys.stdout.write('FAIL ' + text)
            elif status == 'refused':
                sys.stdout.write('refused (not counted as passed), ' + text + '\n')
            sys.stdout.flush()
    print('%d programs, %d inputs each: %d passed, %d failed, %d refused by corla-asm' % (
        args.count, args.inputs, counts['ok'], counts['fail'], counts['refused']))
    if not args.work:
        shutil.rmtree(tools.work, ignore_errors=True)
    # A refusal is correct only when the program needs more registers than
    # the machine has; the generator keeps that rare.
    if counts['fail'] or counts['refused'] * 20 > args.count:
        return 1
    return 0


def cmd_show(args):
    desc = open(args.desc).read()
    routines = program(args.seed, desc)
    for r in routines:
        sys.stdout.write('\n'.join(r.prog) + '\n')
    sys.stdout.write('\n/* C equivalent */\n' + ctable(routines))
    return 0


# ---------------------------------------------------------------------------
# Written cases: NAME.corla with NAME.c (its C equivalent and routine table:
# it must assemble and agree with C), or NAME.corla alone (an invalid program:
# the pipeline must refuse it, by an error line of the stream or corla-asm's
# exit status 1).


def cmd_case(args):
    tools = Tools(args)
    desc = open(args.desc).read()
    status = 0
    for path in args.cases:
        name = os.path.basename(path)[:-len('.corla')]
        where = os.path.join(tools.work, 'case-' + name)
        os.makedirs(where, exist_ok=True)
        texts = re.split(r'\n(?=enter )', open(path).read())
        texts = [t if t.endswith('\n') else t + '\n' for t in texts]
        cpath = path[:-len('.corla')] + '.c'
        try:
            st, msg = pipeline(tools, desc, texts, where)
            if not os.path.exists(cpath):
                if st == 'ok':
                    raise Failure('the pipeline accepts it; it must refuse it')
                print('ok %s: refused: %s' % (name, msg.split('\n')[0]))
                continue
            if st != 'ok':
                raise Failure('refused:\n  ' + msg)
            link(tools, open(cpath).read(), where)
            res = run([os.path.join(where, 'prog'), '1', str(args.inputs)], b'')
            if res.returncode:
                raise Failure(res.stdout.decode()[:4000] + '(exit %d)' % res.returncode)
            print('ok %s: %s' % (name, res.stdout.decode().strip()))
        except Failure as e:
            print('FAIL %s: %s\n  kept in %s' % (name, e, where))
            status = 1
    return status


# ---------------------------------------------------------------------------
# Self test of the harness: the routines of selftest.S each break one rule,
# and each must be reported for it; the st_good ones, which keep them all,
# must not.

SELFTEST_A64 = {
    'st_x19': 'x19 not preserved', 'st_x24': 'x24 not preserved', 'st_x28': 'x28 not preserved',
    'st_canary': 'the word above the stack arguments was overwritten',
    'st_sp': 'sp moved by -16', 'st_ret': 'return value',
    'st_block': 'block offset 0:', 'st_output': 'output 2 (x1)',
}
SELFTEST = {
    'st_rbx': '%rbx not preserved', 'st_rbp': '%rbp not preserved',
    'st_r12': '%r12 not preserved', 'st_r15': '%r15 not preserved',
    'st_x87': 'x87 stack not empty', 'st_df': 'direction flag left set',
    'st_canary': 'the word above the stack arguments was overwritten',
    'st_rsp': '%rsp moved by 8', 'st_ret': 'return value',
    'st_block': 'block offset 0:', 'st_output': 'output 1 (%rdi)',
}


def cmd_selftest(args):
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix='corla-run-')
    os.makedirs(work, exist_ok=True)
    prog = os.path.join(work, 'selftest')
    subprocess.run(compileflags() + ['-O1', '-Wall', '-Werror', '-o', prog] +
                   [os.path.join(M['files'], f) for f in ('selftest.c', 'selftest.S', 'tramp.S')] +
                   [os.path.join(HERE, 'harness.c'), '-lm'], check=True)
    res = run(M['runner'] + [prog, '1', '20', '-1', '1000000'], b'')
    seen = {}
    for m in re.finditer(r'MISMATCH routine (\S+), input \d+.*?:\n((?:  [^\n]*\n)+)', res.stdout.decode()):
        seen.setdefault(m.group(1), []).append(m.group(2))
    status = 0
    expected = SELFTEST_A64 if M['plainops'] else SELFTEST
    good = ['st_good', 'st_good_stack1', 'st_good_stack2']
    if not M['plainops']:
        good += ['st_good_align1', 'st_good_align2']
    for name in good + sorted(expected):
        reports = seen.get(name, [])
        if name in good:
            ok = not reports
        else:
            ok = bool(reports) and all(expected[name] in r for r in reports)
        print('%s %s: %s' % ('ok' if ok else 'FAIL', name,
                             reports[0].strip().split('\n')[0] if reports else 'no mismatch'))
        status |= not ok
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return status


# ---------------------------------------------------------------------------
# Flags after shifts and rotates at the count edges.

SHIFTS = [f for f in FORMS if f[2] in ('count64', 'count32', 'cl')]
FLAG_COUNTS = {'count64': [1, 2, 31, 32, 63], 'count32': [1, 2, 16, 31],
               'cl': [0, 1, 2, 63, 64, 65, None]}


def flag_routines(forms):
    """One routine per shift form and flag state before it: the form at each
    count edge, then every flag it offers, and every flag its line does not
    name (which it keeps), recorded. Returns the routines and a map from
    block offset to (form, count, flag)."""
    routines, slots = [], {}
    for fi, form in enumerate(SHIFTS):
        pat, op, kind = form
        offered = sorted(forms[(pat, False)][0])
        kept = [f for f in FLAGS if f not in forms[(pat, False)][1]]
        for before in (0, 1):
            name = 'fl%d_%d' % (fi, before)
            r = Routine(random.Random(fi), forms, name, [])
            r.prog, r.c = [], []
            r.emit('enter %s' % name, '')
            for v in ('p', 'a', 'x', 't', 'c', 'k'):
                r.emit('int64 %s' % v, 'u64 V_%s = 0;' % v)
            for v in ('p', 'a', 'k'):
                r.emit('input %s' % v, 'V_%s = A[%d];' % (v, 'pak'.index(v)))
            off = 0
            for n in FLAG_COUNTS[kind]:
                r.emit('t = 0', 'V_t = 0;')
                # the flags before: carry and less set, zero clear (0 - 1),
                # or the other way round (0 - 0)
                r.emit('carry? zero? less? t - %d' % (1 - before), '(void)m_sub(V_t, %d);' % (1 - before))
                r.emit('x = a', 'V_x = V_a;')
                if kind == 'cl':
                    if n is None:
                        r.emit('c = k', 'V_c = V_k;')
                    else:
                        r.emit('c = %d' % n, 'V_c = %d;' % n)
                    arg, carg = 'c', 'V_c'
                else:
                    arg, carg = str(n), '%du' % n
                words = {'r': 'x', 's': arg, 'n': arg}
                text = ' '.join(words.get(w, w) for w in pat.split(' '))
                # a flag the line does not name must come through unchanged
                save = ''.join('int k%s = %s; ' % (CFLAG[f], CFLAG[f]) for f in kept)
                back = ''.join(' %s = k%s;' % (CFLAG[f], CFLAG[f]) for f in kept)
                r.emit(''.join('%s? ' % f for f in offered) + text,
                       '{ %sV_x = m_%s(V_x, %s);%s }' % (save, op, carg, back))
                r.emit('mem64[p + %d] = x' % off, 'st64(V_p + %d, V_x);' % off)
                slots[(name, off)] = (pat, n, 'result')
                off += 8
                for f in offered + kept:
                    r.t, r.base = 't', 'p'
                    r.capture(f, off)
                    slots[(name, off)] = (pat, n, f)
                    off += 8
            r.emit('leave', 'return 0;')
            r.info = dict(nstack=0, ptrmask=1, returns=0, noutputs=0)
            routines.append(r)
    return routines, slots


def flag_mismatches(tools, desc, where):
    """Runs the flag routines over DESC; returns the set of (pattern, flag)
    that disagree with C at some count, and the offered and the named flags
    of each pattern."""
    forms = read_desc(desc)
    routines, slots = flag_routines(forms)
    os.makedirs(where, exist_ok=True)
    refused = assemble(tools, desc, routines, where)
    if refused:
        raise Failure(refused)
    bad = {}
    res = run([os.path.join(where, 'prog'), '1', '400', '-1', '1000000000'], b'')
    text = res.stdout.decode()
    for m in re.finditer(r'MISMATCH routine (\S+), input \d+.*?:\n((?:  [^\n]*\n)+)', text):
        name = m.group(1)
        for off in re.findall(r'block offset (\d+)', m.group(2)):
            pat, n, what = slots[(name, int(off))]
            bad.setdefault((pat, what), set()).add(n)
        if 'block offset' not in m.group(2):
            raise Failure('flag routine %s fails beyond its flags:\n%s' % (name, m.group(2)))
    return bad, {f[0]: forms[(f[0], False)] for f in SHIFTS}


def showcounts(counts):
    return ', '.join('an input' if n is None else str(n)
                     for n in sorted(counts, key=lambda n: (n is None, n or 0)))


def cmd_flags(args):
    tools = Tools(args)
    desc = open(args.desc).read()
    status = 0
    try:
        bad, offers = flag_mismatches(tools, desc, os.path.join(tools.work, 'flags'))
        for (pat, what), counts in sorted(bad.items(), key=str):
            print('FAIL %s: %s disagrees with C at counts %s' % (pat, what, showcounts(counts)))
            status = 1
        print('%s: %d shift and rotate forms, %d flags offered or kept, %d disagree with C' % (
            os.path.basename(args.desc), len(SHIFTS),
            sum(len(o) + len(set(FLAGS) - m) for o, m in offers.values()), len(bad)))
        if args.faulty:
            faulty = replace_lines(desc, open(args.faulty).read())
            fbad, foffers = flag_mismatches(tools, faulty, os.path.join(tools.work, 'faulty'))
            for pat, (o, _) in sorted(foffers.items()):
                for f in sorted(o - offers[pat][0]):
                    if (pat, f) in fbad:
                        print('dropped offer %s of %s: disagrees with C at counts %s' % (
                            f, pat, showcounts(fbad[(pat, f)])))
                    elif f in offers[pat][1]:
                        # destroyed and marked asm.undefined: the processor's
                        # manual leaves it undefined, whatever this one does
                        print('dropped offer %s of %s: agrees with C here, but is left undefined' % (f, pat))
                    else:
                        print('FAIL dropped offer %s of %s agrees with C at every count' % (f, pat))
                        status = 1
            for (pat, what) in sorted(fbad):
                if what == 'result':
                    print('FAIL the faulty lines of %s give a wrong result' % pat)
                    status = 1
    except Failure as e:
        print('FAIL %s' % e)
        status = 1
    if not args.work and not status:
        shutil.rmtree(tools.work, ignore_errors=True)
    return status


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest='cmd', required=True)
    for name in ('run', 'flags', 'case'):
        p = sub.add_parser(name)
        if name == 'run':
            p.add_argument('--machine', choices=sorted(MACHINES), default='x86-64')
        p.add_argument('--bin', required=True)
        p.add_argument('--asm')
        p.add_argument('--desc', default=DESC)
        p.add_argument('--work')
        if name == 'run':
            p.add_argument('--count', type=int, default=200)
            p.add_argument('--first', type=int, default=1)
            p.add_argument('--inputs', type=int, default=200)
            p.add_argument('--jobs', type=int, default=min(6, os.cpu_count() or 1))
        elif name == 'flags':
            p.add_argument('--faulty')
        else:
            p.add_argument('--inputs', type=int, default=200)
            p.add_argument('cases', nargs='+')
    p = sub.add_parser('selftest')
    p.add_argument('--work')
    p.add_argument('--machine', choices=sorted(MACHINES), default='x86-64')
    p = sub.add_parser('show')
    p.add_argument('seed', type=int)
    p.add_argument('--desc')
    p.add_argument('--machine', choices=sorted(MACHINES), default='x86-64')
    args = ap.parse_args()
    use_machine(getattr(args, 'machine', 'x86-64'))
    if getattr(args, 'desc', DESC) is None or (args.cmd == 'run' and args.desc == DESC):
        args.desc = M['desc']
    return {'run': cmd_run, 'show': cmd_show, 'flags': cmd_flags, 'case': cmd_case,
            'selftest': cmd_selftest}[args.cmd](args)


if __name__ == '__main__':
    sys.exit(main())
