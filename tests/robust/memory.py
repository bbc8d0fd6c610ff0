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

    memory.py failalloc SHIM DRIVER PROGRAM driver [every=N]
        The same for the driver corla compiling the program file PROGRAM with
        -c -o out.o in an empty directory of its own; after 111 the directory
        must be empty: no output file, no temporary. A run with fewer than k
        requests must end as the full run.

    memory.py aslimit PROGRAM INPUT STEPS
        Runs PROGRAM on INPUT under limits of its address space (RLIMIT_AS,
        as ulimit -v sets it), from the least limit under which the program
        starts and reads an empty input, to the least under which it
        completes INPUT, in STEPS steps, and a little beyond (below the first
        limit the loader cannot map the program): each run must
        end with 0 and the full output, or with 111; never by a signal, and
        never with anything on standard error.

    memory.py aslimit DRIVER PROGRAM STEPS driver
        The same for the driver corla compiling the program file PROGRAM
        with -c -o out.o in an empty directory of its own, where it starts
        when it shows its version. Each run must end with 0, the object of
        the full run and nothing on standard error; with 111, nothing on
        standard error; or with 1 and only "corla: error:" lines that say a
        stage ran out of memory or could not be started. After 111 or 1 the
        directory must be empty: no output file, no temporary.

INPUT is a fixture file (NAME.in, or NAME.parts: see tests/fixture_input.sh),
or gen:NAME,ARG,... for an input made by gen.py.
"""

import concurrent.futures
import os
import re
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


def run(program, data, env=None, limit=None, args=(), cwd=None):
    def setlimit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    p = subprocess.run([program, *args], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, preexec_fn=setlimit if limit else None, timeout=120, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


# What the driver may say when a stage it runs cannot have the memory.
STAGE_SHORT = re.compile(rb'^corla: error: (corla-(ops|regs|asm) stopped with status 111 |'
                         rb'cannot run [^:]*: Cannot allocate memory$|'
                         rb'cannot start a process: )')


def driverrun(driver, program, limit=None, env=None):
    """corla -c on program in a directory of its own, under the limit: the
    status, the object written (None if none), standard error, and the
    other files left in the directory."""
    with tempfile.TemporaryDirectory() as tmp:
        s, _, e = run(os.path.abspath(driver), b'', limit=limit, args=['-c', '-o', 'out.o', program], cwd=tmp,
                      env=env)
        path = os.path.join(tmp, 'out.o')
        obj = None
        if os.path.exists(path):
            with open(path, 'rb') as f:
                # the debugging sections name the directory of the run
                obj = f.read().replace(tmp.encode(), b'.')
        return s, obj, e, sorted(set(os.listdir(tmp)) - {'out.o'})


def describe(status):
    return 'killed by signal %d' % -status if status < 0 else 'exit status %d' % status


def failalloc(shim, program, source, *options):
    only = 'malloc' if 'malloc' in options else ''
    every = [int(o[6:]) for o in options if o.startswith('every=')]
    every = every[0] if every else 1
    driver = 'driver' in options
    if driver:
        program_file = os.path.abspath(source)
        data = b''
    else:
        data = load(source)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def shimmed(k):
            report = os.path.join(tmp, 'report%d' % k)
            # A sanitizer build would refuse to run with the shim loaded
            # ahead of its runtime.
            asan = os.environ.get('ASAN_OPTIONS', '')
            env = dict(os.environ, LD_PRELOAD=os.path.abspath(shim), CORLA_FAILALLOC_AT=str(k),
                       CORLA_FAILALLOC_REPORT=report, CORLA_FAILALLOC_ONLY=only,
                       ASAN_OPTIONS=asan + (':' if asan else '') + 'verify_asan_link_order=0')
            if driver:
                status, obj, err, others = driverrun(program, program_file, env=env)
                out = (obj, others)
            else:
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
        print('%s: %d allocations in a full run of %s' % (
            program, n, program_file if driver else '%d bytes of input' % len(data)))

        def one(k):
            status, out, err, said = shimmed(k)
            if driver and status == 111 and out != (None, []):
                return 'k=%d: exit status 111, and out.o or files %r left' % (k, out[1])
            if driver and k <= n and 'failed %d' % k not in said and \
                    [s for s in said if s.startswith('calls ') and int(s.split()[1]) < k]:
                # the driver's requests depend a little on how its stages'
                # output arrives: this run had fewer than k
                k = n + 1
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


def aslimit(program, source, steps, driver=False):
    if driver:
        program_file = os.path.abspath(source)

        def limited(limit=None):
            s, obj, e, others = driverrun(program, program_file, limit)
            return s, (obj, others), e

        def starts(limit):
            s, out, e = run(os.path.abspath(program), b'', limit=limit, args=['--version'])
            return s == 0 and not e

        def judge(s, out, e, full):
            obj, others = out
            if s == 0:
                if obj != full[0] or others:
                    return 'exit status 0 but the object differs from the full run, or files %r' % others
            elif s in (1, 111):
                if obj is not None or others:
                    return '%s and out.o or files %r left' % (describe(s), others)
                if s == 1 and not all(STAGE_SHORT.match(l) for l in e.splitlines()):
                    return 'exit status 1, but standard error says %r' % e[:300]
                if s == 1 and not e:
                    return 'exit status 1 with nothing on standard error'
                if s == 111 and e:
                    return 'standard error %r' % e[:200]
            else:
                return describe(s)
            return None
    else:
        program_file = None
        data = load(source)

        def limited(limit=None):
            return run(program, data, limit=limit)

        def starts(limit):
            # The loader has mapped the program and its libraries: on an
            # empty input the program itself ends, with 0, or with 111 when
            # it cannot have even its first block.
            s, out, e = run(program, b'', limit=limit)
            return s in (0, 111) and not e

        def judge(s, out, e, full):
            if s not in (0, 111):
                return describe(s)
            if s == 0 and out != full:
                return 'exit status 0 but the output differs from the full run'
            if e:
                return 'standard error %r' % e[:200]
            return None

    status, full, err = limited()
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

    def completes(limit):
        s, out, e = limited(limit)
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
    print('%s: %s; loads under %d bytes, completes under %d; %d limits'
          % (program, program_file or '%d bytes of input' % len(data), base, done, len(limits)))

    def one(limit):
        s, out, e = limited(limit)
        problem = judge(s, out, e, full)
        return 'limit %d: %s' % (limit, problem) if problem else None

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
        return aslimit(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:] == ['driver'])
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
