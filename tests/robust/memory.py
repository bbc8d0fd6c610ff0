"""Memory exhaustion tests of corla-ops, corla-regs and corla-asm.

    memory.py failalloc SHIM PROGRAM INPUT [malloc] [every=N]
        Runs PROGRAM on INPUT once with the allocation shim preloaded to count
        the allocations of a full run (n), then once for every k from 1 to n
        with the k-th allocation failing: each run must end with status 111,
        by no signal, with nothing on standard error, and the shim must report
        that the k-th call failed. With k = n + 1 the run must end with 0 and
        write the output of the full run. With "malloc" only the calls of
        malloc are counted and failed. With every=N only every N-th k is
        run (1, 1 + N, ...), and n + 1. SHIM is libcorla-failalloc.so, which
        counts the program's calls of the system allocator, or
        libcorla-failrequest.so, which counts the requests of the program's
        allocator (failalloc.cpp).

    memory.py aslimit PROGRAM INPUT STEPS
        Runs PROGRAM on INPUT under limits of its address space (RLIMIT_AS,
        as ulimit -v sets it), from the least limit under which the program
        starts and reads an empty input, to the least under which it
        completes INPUT, in STEPS steps, and a little beyond (below the first
        limit the loader cannot map the program): each run must
        end with 0 and the full output, or with 111; never by a signal, and
        never with anything on standard error.

INPUT is a fixture file (NAME.in, or NAME.parts: see tests/fixture_input.sh),
or gen:NAME,ARG,... for an input made by gen.py.
"""

import concurrent.futures
import os
import resource
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402


def load(source):
    if source.startswith('gen:'):
        name, *args = source[4:].split(',')
        return gen.generate(name, args)
    if source.endswith(('.in', '.parts')):
        return gen.fixture_input(source)
    with open(source, 'rb') as f:
        return f.read()


def run(program, data, env=None, limit=None):
    def setlimit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    p = subprocess.run([program], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, preexec_fn=setlimit if limit else None, timeout=120)
    return p.returncode, p.stdout, p.stderr


def describe(status):
    return 'killed by signal %d' % -status if status < 0 else 'exit status %d' % status


def failalloc(shim, program, source, *options):
    only = 'malloc' if 'malloc' in options else ''
    every = [int(o[6:]) for o in options if o.startswith('every=')]
    every = every[0] if every else 1
    data = load(source)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def shimmed(k):
            report = os.path.join(tmp, 'report%d' % k)
            # A sanitizer build would refuse to run with the shim loaded
            # ahead of its runtime.
            asan = os.environ.get('ASAN_OPTIONS', '')
            env = dict(os.environ, LD_PRELOAD=shim, CORLA_FAILALLOC_AT=str(k),
                       CORLA_FAILALLOC_REPORT=report, CORLA_FAILALLOC_ONLY=only,
                       ASAN_OPTIONS=asan + (':' if asan else '') + 'verify_asan_link_order=0')
            status, out, err = run(program, data, env)
            with open(report) as f:
                said = f.read().split('\n')
            os.unlink(report)
            return status, out, err, said

        status, full, err, said = shimmed(0)
        calls = [int(s.split()[1]) for s in said if s.startswith('calls ')]
        if status != 0 or err or len(calls) != 1:
            print('full run: %s, standard error %r, report %r' % (describe(status), err[:200], said))
            return 1
        n = calls[0]
        print('%s: %d allocations in a full run of %d bytes of input' % (program, n, len(data)))

        def one(k):
            status, out, err, said = shimmed(k)
            if k > n:
                if status != 0 or out != full:
                    return 'k=%d (beyond the count): %s, output %s' % (
                        k, describe(status), 'as in the full run' if out == full else 'differs')
            elif status != 111:
                return 'k=%d: %s, expected 111' % (k, describe(status))
            elif 'failed %d' % k not in said:
                return 'k=%d: the shim did not fail the call (%r)' % (k, said)
            if err:
                return 'k=%d: standard error %r' % (k, err[:200])
            return None

        ks = list(range(1, n + 1, every)) + [n + 1]
        with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
            for problem in pool.map(one, ks):
                if problem:
                    failures.append(problem)
    for f in failures[:50]:
        print('FAIL ' + f)
    print('%d runs, %d failed' % (len(ks), len(failures)))
    return 1 if failures else 0


def aslimit(program, source, steps):
    data = load(source)
    status, full, err = run(program, data)
    if status != 0 or err:
        print('unlimited run: %s, standard error %r' % (describe(status), err[:200]))
        return 1

    def least(ok, lo, hi):
        # The least limit in (lo, hi] under which ok holds, to a page.
        while hi - lo > 4096:
            mid = (lo + hi) // 2 // 4096 * 4096
            if mid <= lo:
                break
            if ok(mid):
                hi = mid
            else:
                lo = mid
        return hi

    def starts(limit):
        # The loader has mapped the program and its libraries: on an empty
        # input the program itself ends, with 0, or with 111 when it cannot
        # have even its first block.
        s, out, e = run(program, b'', limit=limit)
        return s in (0, 111) and not e

    def completes(limit):
        s, out, e = run(program, data, limit=limit)
        return s == 0 and out == full and not e

    top = 1 << 34
    if not completes(top):
        print('no complete run under %d bytes of address space' % top)
        return 1
    base = least(starts, 1 << 20, top)
    done = least(completes, base, top)
    span = max(done - base, 4096)
    limits = sorted({base + span * i // steps // 4096 * 4096 for i in range(steps + 1)}
                    | {done + 4096 * i for i in range(1, 9)})
    print('%s: %d bytes of input; loads under %d bytes, completes under %d; %d limits'
          % (program, len(data), base, done, len(limits)))

    def one(limit):
        s, out, e = run(program, data, limit=limit)
        if s not in (0, 111):
            return 'limit %d: %s' % (limit, describe(s))
        if s == 0 and out != full:
            return 'limit %d: exit status 0 but the output differs from the full run' % limit
        if e:
            return 'limit %d: standard error %r' % (limit, e[:200])
        return None

    failures = []
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        for limit, problem in zip(limits, pool.map(one, limits)):
            if problem:
                failures.append(problem)
    for f in failures[:50]:
        print('FAIL ' + f)
    print('%d runs, %d failed' % (len(limits), len(failures)))
    return 1 if failures else 0


def main():
    mode = sys.argv[1]
    if mode == 'failalloc':
        return failalloc(*sys.argv[2:])
    if mode == 'aslimit':
        return aslimit(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
