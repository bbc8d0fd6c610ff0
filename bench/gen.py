#!/usr/bin/env python3
"""Workload generator for the corla benchmark.

Writes, for one shape and size, the input of corla-ops (the machine description
in bench/machine.txt, the switch line, then exactly SIZE source lines) and the
same program as LLVM IR: one function over i64, the same data and control flow,
in SSA form with phis only where a value is live; and on request as QBE IL.

Shapes:
  straight  one long block over 20 state values (unrolled cipher rounds)
  loops     nested counted loops; state values live across the back-edges
  branchy   chains of if/else diamonds, 2 to 4 lines a block
  wide      one block over 200 state values, all live at once
  deep      long chains of small blocks and nested diamonds over 8 busy values,
            with 48 more values each read and rewritten only every few hundred
            blocks, so that they stay live across hundreds of blocks

Shapes that stress one costly case each:
  deadstores  one block where most lines write a value that is never read
  manylive    the branchy shape over SIZE/5 state values, all live at once and
              across every block (2,000 at 10,000 lines)
  manysyntax  every body line is "a ^= b" or "a ^= CONST", and the machine
              description gets as many extra syntax lines of that shape as the
              source has lines of it, each for one literal constant; they sort
              before the general forms, so most lines are accepted only after
              every extra candidate, and the rest by a late extra one

--unassigned adds a variable that is read just after the entry and just
before the leave but never assigned; in the IR it is an extra parameter.

Everything is deterministic from --seed. Standard library only.

  gen.py SHAPE SIZE [--seed N] [--unassigned] --corla FILE --ll FILE [--qbe FILE]
  gen.py SHAPE SIZE ... --run A,B,C,D[,U]   interpret the generated source
                                            and print the value it outputs
"""

import argparse
import os
import random
import sys

MASK = (1 << 64) - 1
HERE = os.path.dirname(os.path.abspath(__file__))
SHAPES = ("straight", "loops", "branchy", "wide", "deep", "deadstores", "manylive", "manysyntax")
NINPUTS = 4

# Program tree. Statements are tuples:
#   ("op", name, dst, src)      name in add sub xor; dst op= src (in place)
#   ("opk", name, dst, k)       name in add xor rol; dst op= constant
#   ("mov", dst, src)           dst = src
#   ("movk", dst, k)            dst = constant
#   ("add3", dst, s, t)         dst = s + t
#   ("if", cmp, a, b, then, else)  cmp in ult eq ne: when "a cmp b" holds
#                                  the else arm runs, otherwise the then arm
#   ("loop", counter, trips, body) counter = 0; do body; counter += 1
#                                  while counter != trips


def lines_of(s):
    """Number of source lines a statement takes."""
    kind = s[0]
    if kind == "if":
        return 4 + sum(map(lines_of, s[4])) + sum(map(lines_of, s[5]))
    if kind == "loop":
        return 4 + sum(map(lines_of, s[3]))
    return 1


class Builder:
    """Random program parts over a pool of state variables."""

    def __init__(self, rng, state, temps):
        self.rng = rng
        self.state = state
        self.temps = temps

    def const(self):
        return self.rng.randrange(1, 1 << 31)

    def single(self):
        """One in-place line on state variables."""
        r = self.rng
        a, b = r.sample(self.state, 2)
        x = r.random()
        if x < 0.55:
            return ("op", r.choice(("add", "sub", "xor")), a, b)
        if x < 0.75:
            return ("opk", "rol", a, r.randrange(1, 64))
        return ("opk", r.choice(("add", "xor")), a, self.const())

    def quarter(self):
        """A cipher quarter round on four state variables: 12 lines."""
        a, b, c, d = self.rng.sample(self.state, 4)
        out = []
        for rot1, rot2 in ((32, 24), (16, 63)):
            out += [("op", "add", a, b), ("op", "xor", d, a), ("opk", "rol", d, rot1),
                    ("op", "add", c, d), ("op", "xor", b, c), ("opk", "rol", b, rot2)]
        return out

    def temp(self):
        """A temporary value made and consumed in one block: 3 lines."""
        r = self.rng
        t = r.choice(self.temps)
        a, b, c = r.sample(self.state, 3)
        if r.random() < 0.5:
            return [("add3", t, a, b), ("op", "xor", c, t), ("op", "sub", a, t)]
        return [("mov", t, a), ("opk", "rol", t, r.randrange(1, 64)), ("op", "add", c, t)]

    def run(self, n):
        """Straight-line code of exactly n lines."""
        out = []
        while len(out) < n:
            left = n - len(out)
            x = self.rng.random()
            if left >= 12 and x < 0.5:
                out += self.quarter()
            elif left >= 3 and x < 0.7:
                out += self.temp()
            else:
                out.append(self.single())
        return out


def body_straight(b, n):
    return b.run(n)


def body_wide(b, n):
    out = []
    while len(out) < n:
        if n - len(out) >= 3 and b.rng.random() < 0.15:
            out += b.temp()
        else:
            out.append(b.single())
    return out


def body_branchy(b, n):
    """Blocks of 2 to 4 lines, then an if/else diamond with arms of 2 to 4 lines."""
    r = b.rng
    out = []
    used = 0
    while n - used >= 3 + 8 + 2:
        k = r.randint(2, 4)
        block = b.run(k)
        x, y = r.sample(b.state, 2)
        arm1 = b.run(r.randint(2, 4))
        arm2 = b.run(r.randint(2, 4))
        diamond = ("if", r.choice(("ult", "ult", "eq", "ne")), x, y, arm1, arm2)
        # A block and diamond longer than what is left would overshoot the
        # size: the rest is straight code instead.
        if used + k + lines_of(diamond) > n:
            break
        out += block + [diamond]
        used += k + lines_of(diamond)
    out += b.run(n - used)
    return out


def make_loop(b, depth, maxdepth, budget):
    """A counted loop nest of at most budget lines, at least 4 + 2."""
    r = b.rng
    inner = budget - 4
    body = []
    pre = r.randint(2, 6)
    post = r.randint(1, 5)
    if depth < maxdepth and inner >= pre + post + 4 + 6:
        sub = min(inner - pre - post, r.randint(12, 40))
        body += b.run(pre)
        body.append(make_loop(b, depth + 1, maxdepth, sub))
        body += b.run(post)
    else:
        body += b.run(max(2, min(inner, r.randint(4, 14))))
    return ("loop", "c%d" % depth, r.randint(3, 9), body)


def body_loops(b, n):
    r = b.rng
    out = []
    used = 0
    while n - used >= 2 + 6:
        # Leave at least the smallest nest (6 lines) after the k lines.
        k = min(r.randint(1, 4), n - used - 6)
        out += b.run(k)
        used += k
        nest = make_loop(b, 0, r.randint(0, 2), min(n - used, r.randint(20, 70)))
        out.append(nest)
        used += lines_of(nest)
    out += b.run(n - used)
    return out


def body_deep(b, n, cold):
    """Small blocks (1 to 3 lines) and if/else diamonds, nested up to three deep,
    over the busy state values; every second step one value of `cold` is folded
    into a busy one and rewritten, round robin, so each cold value is live from
    one rewrite to the next: about 50 steps of 4 to 6 blocks."""
    r = b.rng
    out = []
    used = 0
    step = 0

    def arm(depth):
        if depth < 3 and r.random() < 0.35:
            return b.run(1) + [diamond(depth + 1)] + b.run(r.randint(0, 1))
        return b.run(r.randint(1, 2))

    def diamond(depth):
        x, y = r.sample(b.state, 2)
        return ("if", r.choice(("ult", "ult", "eq", "ne")), x, y, arm(depth), arm(depth))

    while n - used >= 200:
        chunk = b.run(r.randint(1, 3))
        if step % 2 == 0:
            c = cold[(step // 2) % len(cold)]
            x, y, z = r.sample(b.state, 3)
            chunk += [("op", "add", x, c), ("add3", c, y, z)]
        chunk.append(diamond(1))
        out += chunk
        used += sum(map(lines_of, chunk))
        step += 1
    out += b.run(n - used)
    return out


def body_deadstores(b, n, dead):
    """One block; nine lines in ten write a value into one of `dead`, which
    nothing reads, the rest work on the state values."""
    r = b.rng
    out = []
    while len(out) < n:
        x = r.random()
        if x < 0.75:
            s, t = r.sample(b.state, 2)
            out.append(("add3", r.choice(dead), s, t))
        elif x < 0.9:
            out.append(("movk", r.choice(dead), b.const()))
        else:
            out.append(b.single())
    return out


def body_manysyntax(b, n, late):
    """Exactly n lines "a ^= b" or "a ^= CONST"; one constant in five is one
    of `late` (it has a syntax line of its own), the others have none."""
    r = b.rng
    out = []
    while len(out) < n:
        a, c = r.sample(b.state, 2)
        x = r.random()
        if x < 0.5:
            out.append(("op", "xor", a, c))
        elif x < 0.6:
            out.append(("opk", "xor", a, r.choice(late)))
        else:
            out.append(("opk", "xor", a, b.const()))
    return out


def params(shape, size):
    """(state values, temporaries, loop counters, dead-store targets)."""
    if shape == "manylive":
        return (max(8, size // 5), 2, 0, 0)
    return {
        "straight": (20, 2, 0, 0),
        "loops": (16, 2, 3, 0),
        "branchy": (16, 2, 0, 0),
        "wide": (200, 2, 0, 0),
        "deep": (56, 2, 0, 0),
        "deadstores": (16, 0, 0, 8),
        "manysyntax": (16, 0, 0, 0),
    }[shape]


BODIES = {"straight": body_straight, "loops": body_loops,
          "branchy": body_branchy, "wide": body_wide, "manylive": body_branchy}

# Busy state values of the deep shape; the rest are the long-lived ones.
DEEP_BUSY = 8


def extra_syntax(rng, count):
    """count distinct constants for the extra syntax lines of manysyntax, all
    with bit 31 set, where the source's other constants (b.const) never are."""
    got = set()
    while len(got) < count:
        got.add(rng.randrange(1 << 31, 1 << 32))
    return sorted(got, key=str)


def generate(shape, size, seed, unassigned):
    """The program as (variables, inputs, statements, extra syntax constants)."""
    rng = random.Random("corla-bench:%s:%s:%d" % (seed, shape, size))
    nstate, ntemps, ncounters, ndead = params(shape, size)
    state = ["s%d" % i for i in range(nstate)]
    temps = ["t%d" % i for i in range(ntemps)]
    counters = ["c%d" % i for i in range(ncounters)]
    dead = ["d%d" % i for i in range(ndead)]
    variables = state + temps + counters + dead + (["u"] if unassigned else [])
    inputs = state[:NINPUTS]
    b = Builder(rng, state, temps)
    init = [("add3", state[i], state[i - 1], state[i - 2]) for i in range(NINPUTS, nstate)]
    fold = [("op", "xor", state[0], v) for v in state[1:]]
    head = [("op", "add", state[0], "u")] if unassigned else []
    tail = [("op", "add", state[0], "u")] if unassigned else []
    # enter, declarations, inputs, output, leave
    fixed = 1 + len(variables) + len(inputs) + 2
    budget = size - fixed - len(init) - len(fold) - len(head) - len(tail)
    if budget < 0:
        raise SystemExit("gen.py: %d lines are too few for shape %s" % (size, shape))
    extra = []
    if shape == "deep":
        body = body_deep(Builder(rng, state[:DEEP_BUSY], temps), budget, state[DEEP_BUSY:])
    elif shape == "deadstores":
        body = body_deadstores(b, budget, dead)
    elif shape == "manysyntax":
        # One extra syntax line per source line of the shape: the body and the fold.
        extra = extra_syntax(random.Random("corla-bench-syntax:%s:%d" % (seed, size)),
                             budget + len(fold))
        body = body_manysyntax(b, budget, extra[-max(1, len(extra) // 20):])
    else:
        body = BODIES[shape](b, budget)
    stmts = head + init + body + fold + tail
    return variables, inputs, stmts, extra


# ---- corla source ------------------------------------------------------------

class Labels:
    def __init__(self):
        self.n = 0

    def fresh(self):
        self.n += 1
        return self.n


def corla_lines(stmts, labels, out):
    sym = {"add": "+=", "sub": "-=", "xor": "^=", "rol": "<<<="}
    cond = {"ult": "<", "eq": "==", "ne": "!="}
    for s in stmts:
        kind = s[0]
        if kind == "op" or kind == "opk":
            out.append("%s %s %s" % (s[2], sym[s[1]], s[3]))
        elif kind == "mov" or kind == "movk":
            out.append("%s = %s" % (s[1], s[2]))
        elif kind == "add3":
            out.append("%s = %s + %s" % (s[1], s[2], s[3]))
        elif kind == "if":
            k = labels.fresh()
            out.append("goto Lelse%d if %s %s %s" % (k, s[2], cond[s[1]], s[3]))
            corla_lines(s[4], labels, out)
            out.append("goto Lend%d" % k)
            out.append("label Lelse%d" % k)
            corla_lines(s[5], labels, out)
            out.append("label Lend%d" % k)
        elif kind == "loop":
            k = labels.fresh()
            out.append("%s = 0" % s[1])
            out.append("label Ltop%d" % k)
            corla_lines(s[3], labels, out)
            out.append("%s += 1" % s[1])
            out.append("goto Ltop%d if %s != %d" % (k, s[1], s[2]))
        else:
            raise AssertionError(kind)


def corla_source(variables, inputs, stmts):
    out = ["enter main"]
    out += ["int64 %s" % v for v in variables]
    out += ["input %s" % v for v in inputs]
    corla_lines(stmts, Labels(), out)
    out += ["output s0", "leave"]
    return out


# ---- liveness, for pruned SSA ------------------------------------------------

def uses_defs(s):
    """(read, written) variables of a one-line statement."""
    kind = s[0]
    if kind == "op":
        return (s[2], s[3]), (s[2],)
    if kind == "opk":
        return (s[2],), (s[2],)
    if kind == "mov":
        return (s[2],), (s[1],)
    if kind == "movk":
        return (), (s[1],)
    if kind == "add3":
        return (s[2], s[3]), (s[1],)
    raise AssertionError(kind)


def assigned(stmts, acc):
    for s in stmts:
        if s[0] == "if":
            assigned(s[4], acc)
            assigned(s[5], acc)
        elif s[0] == "loop":
            acc.add(s[1])
            assigned(s[3], acc)
        else:
            acc.update(uses_defs(s)[1])
    return acc


def live_before(stmts, live, info):
    """Variables live before stmts, given those live after. Records in info,
    per compound statement, the variables live after an if and at a loop head."""
    live = set(live)
    for s in reversed(stmts):
        kind = s[0]
        if kind == "if":
            info[id(s)] = frozenset(live)
            a = live_before(s[4], live, info)
            e = live_before(s[5], live, info)
            live = a | e | {s[2], s[3]}
        elif kind == "loop":
            c = s[1]
            head = set()
            while True:
                # body, then "c += 1" and the test, which read c
                new = live_before(s[3], live | head | {c}, info)
                if new <= head:
                    break
                head |= new
            info[id(s)] = frozenset(head)
            live = head - {c}
        else:
            r, w = uses_defs(s)
            live -= set(w)
            live |= set(r)
    return live


# ---- LLVM IR -----------------------------------------------------------------

class IR:
    def __init__(self, info):
        self.info = info
        self.out = []
        self.block = "entry"
        self.count = {}
        self.labels = Labels()

    def fresh(self, var):
        k = self.count.get(var, 0) + 1
        self.count[var] = k
        return "%%%s.%d" % (var, k)

    def tmp(self):
        return self.fresh("x")

    def emit(self, text):
        self.out.append("  " + text)

    def start(self, label):
        self.out.append("%s:" % label)
        self.block = label

    def stmts(self, stmts, env):
        for s in stmts:
            kind = s[0]
            if kind == "op":
                d = self.fresh(s[2])
                self.emit("%s = %s i64 %s, %s" % (d, s[1], env[s[2]], env[s[3]]))
                env[s[2]] = d
            elif kind == "opk":
                d = self.fresh(s[2])
                if s[1] == "rol":
                    self.emit("%s = call i64 @llvm.fshl.i64(i64 %s, i64 %s, i64 %d)"
                              % (d, env[s[2]], env[s[2]], s[3]))
                else:
                    self.emit("%s = %s i64 %s, %d" % (d, s[1], env[s[2]], s[3]))
                env[s[2]] = d
            elif kind == "mov":
                env[s[1]] = env[s[2]]
            elif kind == "movk":
                env[s[1]] = str(s[2])
            elif kind == "add3":
                d = self.fresh(s[1])
                self.emit("%s = add i64 %s, %s" % (d, env[s[2]], env[s[3]]))
                env[s[1]] = d
            elif kind == "if":
                self.diamond(s, env)
            elif kind == "loop":
                self.loop(s, env)
            else:
                raise AssertionError(kind)

    def diamond(self, s, env):
        k = self.labels.fresh()
        c = self.tmp()
        self.emit("%s = icmp %s i64 %s, %s" % (c, s[1], env[s[2]], env[s[3]]))
        self.emit("br i1 %s, label %%Lelse%d, label %%Lthen%d" % (c, k, k))
        self.start("Lthen%d" % k)
        et = dict(env)
        self.stmts(s[4], et)
        bt = self.block
        self.emit("br label %%Lend%d" % k)
        self.start("Lelse%d" % k)
        ee = dict(env)
        self.stmts(s[5], ee)
        be = self.block
        self.emit("br label %%Lend%d" % k)
        self.start("Lend%d" % k)
        changed = assigned(s[4], set()) | assigned(s[5], set())
        for v in sorted(changed):
            if v in self.info[id(s)] and et[v] != ee[v]:
                d = self.fresh(v)
                self.emit("%s = phi i64 [ %s, %%%s ], [ %s, %%%s ]" % (d, et[v], bt, ee[v], be))
                env[v] = d
            else:
                env[v] = et[v] if v in et else ee[v]

    def loop(self, s, env):
        k = self.labels.fresh()
        counter, trips, body = s[1], s[2], s[3]
        env[counter] = "0"
        pre = self.block
        self.emit("br label %%Ltop%d" % k)
        self.start("Ltop%d" % k)
        head = self.info[id(s)]
        phis = sorted(v for v in assigned(body, {counter}) if v in head)
        before = dict(env)
        names = {}
        for v in phis:
            names[v] = self.fresh(v)
            env[v] = names[v]
        at = len(self.out)
        self.stmts(body, env)
        d = self.fresh(counter)
        self.emit("%s = add i64 %s, 1" % (d, env[counter]))
        env[counter] = d
        c = self.tmp()
        self.emit("%s = icmp ne i64 %s, %d" % (c, d, trips))
        latch = self.block
        self.emit("br i1 %s, label %%Ltop%d, label %%Lexit%d" % (c, k, k))
        self.out[at:at] = ["  %s = phi i64 [ %s, %%%s ], [ %s, %%%s ]"
                           % (names[v], before[v], pre, env[v], latch) for v in phis]
        self.start("Lexit%d" % k)


def llvm_ir(inputs, stmts, unassigned):
    info = {}
    live_before(stmts, {"s0"}, info)
    ir = IR(info)
    env = {}
    params = []
    for v in inputs:
        env[v] = "%%%s.0" % v
        params.append("i64 %s" % env[v])
    if unassigned:
        env["u"] = "%u.0"
        params.append("i64 %u.0")
    ir.stmts(stmts, env)
    out = ["; corla benchmark workload", "define i64 @f(%s) {" % ", ".join(params), "entry:"]
    out += ir.out
    out.append("  ret i64 %s" % env["s0"])
    out.append("}")
    out.append("")
    out.append("declare i64 @llvm.fshl.i64(i64, i64, i64)")
    return out


# ---- QBE IL ------------------------------------------------------------------

def qbe_lines(stmts, labels, out):
    """The statements over 64-bit temporaries named after the variables; the
    IL need not be in SSA form."""
    cmp = {"ult": "cultl", "eq": "ceql", "ne": "cnel"}
    for s in stmts:
        kind = s[0]
        if kind == "op":
            out.append("    %%%s =l %s %%%s, %%%s" % (s[2], s[1], s[2], s[3]))
        elif kind == "opk" and s[1] == "rol":
            out.append("    %%rl =l shl %%%s, %d" % (s[2], s[3]))
            out.append("    %%rr =l shr %%%s, %d" % (s[2], 64 - s[3]))
            out.append("    %%%s =l or %%rl, %%rr" % s[2])
        elif kind == "opk":
            out.append("    %%%s =l %s %%%s, %d" % (s[2], s[1], s[2], s[3]))
        elif kind == "mov":
            out.append("    %%%s =l copy %%%s" % (s[1], s[2]))
        elif kind == "movk":
            out.append("    %%%s =l copy %d" % (s[1], s[2]))
        elif kind == "add3":
            out.append("    %%%s =l add %%%s, %%%s" % (s[1], s[2], s[3]))
        elif kind == "if":
            k = labels.fresh()
            out.append("    %%cc =w %s %%%s, %%%s" % (cmp[s[1]], s[2], s[3]))
            out.append("    jnz %%cc, @Lelse%d, @Lthen%d" % (k, k))
            out.append("@Lthen%d" % k)
            qbe_lines(s[4], labels, out)
            out.append("    jmp @Lend%d" % k)
            out.append("@Lelse%d" % k)
            qbe_lines(s[5], labels, out)
            out.append("    jmp @Lend%d" % k)
            out.append("@Lend%d" % k)
        elif kind == "loop":
            k = labels.fresh()
            out.append("    %%%s =l copy 0" % s[1])
            out.append("    jmp @Ltop%d" % k)
            out.append("@Ltop%d" % k)
            qbe_lines(s[3], labels, out)
            out.append("    %%%s =l add %%%s, 1" % (s[1], s[1]))
            out.append("    %%cc =w cnel %%%s, %d" % (s[1], s[2]))
            out.append("    jnz %%cc, @Ltop%d, @Lexit%d" % (k, k))
            out.append("@Lexit%d" % k)
        else:
            raise AssertionError(kind)


def qbe_il(inputs, stmts, unassigned):
    params = inputs + (["u"] if unassigned else [])
    out = ["# corla benchmark workload",
           "export function l $f(%s) {" % ", ".join("l %%p_%s" % v for v in params), "@start"]
    out += ["    %%%s =l copy %%p_%s" % (v, v) for v in params]
    qbe_lines(stmts, Labels(), out)
    out += ["    ret %s0", "}"]
    return out


# ---- interpreter of the corla source ----------------------------------------

def interpret(source, args):
    """Runs the generated source lines on the given inputs (and the value of
    the unassigned variable) and returns the value of the output."""
    regs = {}
    labels = {}
    declared = set()
    for i, line in enumerate(source):
        w = line.split()
        if w[0] == "label":
            labels[w[1]] = i
        elif w[0] == "int64":
            declared.add(w[1])
        elif w[0] not in ("enter", "leave", "input", "output", "goto") and w[0] not in declared:
            raise SystemExit("gen.py: line %d assigns an undeclared variable" % (i + 1))
    inputs = [line.split()[1] for line in source if line.startswith("input ")]
    for v, a in zip(inputs, args):
        regs[v] = a & MASK
    if len(args) > len(inputs):
        regs["u"] = args[len(inputs)] & MASK

    def val(x):
        if x[0].isdigit():
            return int(x)
        if x not in declared:
            raise SystemExit("gen.py: undeclared variable %s" % x)
        return regs[x]

    pc = 0
    steps = 0
    while True:
        w = source[pc].split()
        pc += 1
        steps += 1
        if steps > 100_000_000:
            raise SystemExit("gen.py: program runs too long")
        if w[0] in ("enter", "int64", "input", "label", "output"):
            continue
        if w[0] == "leave":
            return regs["s0"]
        if w[0] == "goto":
            if len(w) == 2:
                pc = labels[w[1]]
                continue
            a, b = val(w[3]), val(w[5])
            taken = {"<": a < b, "==": a == b, "!=": a != b}[w[4]]
            if taken:
                pc = labels[w[1]]
            continue
        d, op = w[0], w[1]
        if op == "=":
            regs[d] = (val(w[2]) + val(w[4])) & MASK if len(w) == 5 else val(w[2])
        elif op == "+=":
            regs[d] = (regs[d] + val(w[2])) & MASK
        elif op == "-=":
            regs[d] = (regs[d] - val(w[2])) & MASK
        elif op == "^=":
            regs[d] = regs[d] ^ val(w[2])
        elif op == "<<<=":
            k = val(w[2]) % 64
            regs[d] = ((regs[d] << k) | (regs[d] >> (64 - k))) & MASK
        else:
            raise AssertionError(line)


def main():
    p = argparse.ArgumentParser(description="corla benchmark workload generator")
    p.add_argument("shape", choices=SHAPES)
    p.add_argument("size", type=int, help="number of source lines")
    p.add_argument("--seed", default="1")
    p.add_argument("--unassigned", action="store_true",
                   help="add a variable read after the entry and before the leave, never assigned")
    p.add_argument("--corla", help="write the corla-ops input here")
    p.add_argument("--ll", help="write the LLVM IR here")
    p.add_argument("--qbe", help="write the program as QBE IL here")
    p.add_argument("--run", help="comma-separated inputs: interpret the source, print the output")
    a = p.parse_args()
    variables, inputs, stmts, extra = generate(a.shape, a.size, a.seed, a.unassigned)
    source = corla_source(variables, inputs, stmts)
    assert len(source) == a.size, (len(source), a.size)
    if a.corla:
        with open(os.path.join(HERE, "machine.txt")) as f:
            desc = f.read()
        with open(a.corla, "w") as f:
            f.write(desc)
            for k in extra:
                f.write("r ^= %d:<r=int64:inplace>r=int64:asm/xor $%d,>r\n" % (k, k))
            f.write(":\n")
            f.write("\n".join(source))
            f.write("\n")
    if a.ll:
        with open(a.ll, "w") as f:
            f.write("\n".join(llvm_ir(inputs, stmts, a.unassigned)))
            f.write("\n")
    if a.qbe:
        with open(a.qbe, "w") as f:
            f.write("\n".join(qbe_il(inputs, stmts, a.unassigned)))
            f.write("\n")
    if a.run:
        args = [int(x, 0) for x in a.run.split(",")]
        print(interpret(source, args))


if __name__ == "__main__":
    main()
