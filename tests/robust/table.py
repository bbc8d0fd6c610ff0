"""Runs one row of the robustness table (table.txt).

    table.py TABLE ROW OPS REGS SCALE [ASM [DRIVER]]

A row names the program (ops, regs, or pipe: corla-ops into corla-regs; asm:
corla-asm, regsasm: corla-regs into corla-asm, pipeasm: all three), the
exit status the run must end with, a bound in seconds of processor time
(multiplied by SCALE, which is larger for the sanitizer build), and the generator of its
input with the generator's arguments (gen.py). The run fails on any other
status, on a signal, on any byte written to standard error, when it does not
finish within the bound, and when the output breaks the line structure of
the stream: corla-ops writes only lines of the stream's kinds, and
corla-regs, when it ends with 0, writes its error lines and then two lines
per input line, the second of each pair its "op:livefloat80:" line. The
status of a row with corla-asm is that of corla-asm, and the programs before
it must end with 0; corla-asm writes to standard error only when it ends with
1, then nothing on standard output and only diagnostic lines.

A driver row compiles the generated program with corla -c -o out.o in an
empty directory (the generator may give a machine description too, which -m
names). Standard error may hold only diagnostics (FILE:LINE:COLUMN: error:
..., warning: or note:, each followed by the quoted line and a caret line,
or FILE: error: ... for a file as a whole), their lines and columns within
the file they name; at least one error when the status is 1, none when it
is 0; and no report of a stage that crashed, stopped with a status it
should not have, or found an internal fault. After 0 the directory holds out.o, an object file, and nothing else;
after any other status it is empty.
"""
import re

import os
import subprocess
import sys
import resource
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402

STREAM_KINDS = {b'type', b'asm', b'inputreg', b'outputreg', b'enter', b'label', b'leave',
                b'reglimit', b'goto', b'maybegoto', b'op', b'error'}


def rows(table):
    with open(table) as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith('#'):
                yield words


def split_lines(data):
    """The lines as the line reader delivers them."""
    if not data:
        return []
    parts = data.split(b'\n')
    if parts[-1] == b'':
        parts.pop()
    return parts


def check_ops_output(out):
    for i, line in enumerate(split_lines(out)):
        if line.split(b':', 1)[0] not in STREAM_KINDS:
            return 'output line %d is of no stream kind: %r' % (i, line[:80])
    if out and not out.endswith(b'\n'):
        return 'output does not end with a newline'
    return None


DIAGNOSTIC = re.compile(rb'^[^:\n]*(:[0-9]+:1)?: error: [^\n]*$')


def check_asm_output(status, out, err):
    if status == 1:
        if out:
            return 'wrote %d bytes on standard output while refusing' % len(out)
        for line in split_lines(err):
            if not DIAGNOSTIC.match(line):
                return 'a line on standard error is no diagnostic: %r' % line[:120]
        if not err.endswith(b'\n'):
            return 'standard error does not end with a newline'
    elif out and not out.endswith(b'\n'):
        return 'output does not end with a newline'
    return None


LOCATED = re.compile(rb'^([^:\n]+):([0-9]+):([0-9]+): (error|warning|note): \S')
UNLOCATED = re.compile(rb'^([^:\n]+): (error|warning|note): \S')
NOT_SHOWN = re.compile(rb'^corla: [0-9]+ more diagnostics not shown$')
CARET = re.compile(rb'^ [ \t]*\^$')
# A stage that crashed or gave up, as the driver reports it.
STAGE_FAILED = re.compile(rb'^corla: error: .*(was killed by signal|stopped with status)')


def check_driver_diagnostics(status, err, files):
    """files: the lines of each file a diagnostic may name, by its name."""
    errors = 0
    quoted = None  # the source line a diagnostic has just located, and the column
    for line in split_lines(err):
        if b'internal fault' in line or STAGE_FAILED.match(line):
            return 'a stage failed: %r' % line[:200]
        m = LOCATED.match(line)
        if m:
            name, n, col, kind = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
            if name not in files:
                return 'a diagnostic names a file that is neither input: %r' % line[:120]
            if not 1 <= n <= len(files[name]):
                return 'line %d past the %d lines of %s: %r' % (n, len(files[name]), name.decode(), line[:120])
            text = files[name][n - 1].rstrip(b'\r')
            if not 1 <= col <= len(text) + 1:
                return 'column %d past the %d bytes of its line: %r' % (col, len(text), line[:120])
            errors += kind == b'error'
            quoted = [text, col, 0]
            continue
        if line.startswith(b' ') and quoted and quoted[2] < 2:
            # the quoted line (cut when long), then the caret under the column
            if quoted[2] == 0 and not quoted[0].startswith(line[1:].removesuffix(b' ...')):
                return 'the quote is not the line located: %r' % line[:120]
            if quoted[2] == 1 and (not CARET.match(line) or len(line) - 1 != quoted[1]):
                return 'no caret under column %d: %r' % (quoted[1], line[:120])
            quoted[2] += 1
            continue
        quoted = None
        m = UNLOCATED.match(line)
        if m:
            errors += m.group(2) == b'error'
            continue
        if NOT_SHOWN.match(line):
            continue
        return 'a line on standard error is no diagnostic: %r' % line[:120]
    if err and not err.endswith(b'\n'):
        return 'standard error does not end with a newline'
    if status == 1 and not errors:
        return 'exit status 1 without an error diagnostic'
    if status == 0 and errors:
        return 'exit status 0 after %d error diagnostics' % errors
    return None


def check_regs_output(inp, out):
    n = len(split_lines(inp))
    got = split_lines(out)
    errors = len(got) - 2 * n
    if errors < 0:
        return '%d output lines for %d input lines' % (len(got), n)
    for i in range(errors):
        if not got[i].startswith(b'error:'):
            return 'output line %d is neither an error line nor in a pair: %r' % (i, got[i][:80])
    for i in range(errors + 1, len(got), 2):
        if not got[i].startswith(b'op:livefloat80:'):
            return 'output line %d is not an op:livefloat80: line: %r' % (i, got[i][:80])
    if out and not out.endswith(b'\n'):
        return 'output does not end with a newline'
    return None


# The bound is on processor time, which other tests running at the same time
# do not stretch; a run is stopped after WALL times the bound in real time.
WALL = 6


def cputime():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(cmd, stdin, bound):
    start = cputime()
    try:
        p = subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=bound * WALL)
    except subprocess.TimeoutExpired:
        return None, b'', b'', cputime() - start
    took = cputime() - start
    return (p.returncode if took <= bound else None), p.stdout, p.stderr, took


def describe(status):
    if status is None:
        return 'not done within the time bound'
    if status < 0:
        return 'killed by signal %d' % -status
    return 'exit status %d' % status


def main():
    table, name, ops, regs, scale = sys.argv[1:6]
    asm = sys.argv[6] if len(sys.argv) > 6 else None
    driver = sys.argv[7] if len(sys.argv) > 7 else None
    # the generators that change allocated streams make them with these
    os.environ['CORLA_OPS'] = os.path.abspath(ops)
    os.environ['CORLA_REGS'] = os.path.abspath(regs)
    row = [r for r in rows(table) if r[0] == name]
    if len(row) != 1:
        print('no single row named %s in %s' % (name, table))
        return 2
    _, program, want, seconds, generator, *args = row[0]
    want = int(want)
    bound = float(seconds) * float(scale)
    failures = []

    with tempfile.TemporaryDirectory() as tmp:
        if generator == 'directory':
            # Reading standard input fails: it is a directory.
            path, data = tmp, None
        else:
            data = gen.generate(generator, args)
            description = None
            if isinstance(data, tuple):
                data, description = data
            path = os.path.join(tmp, 'input.corla' if program == 'driver' else 'input')
            with open(path, 'wb') as f:
                f.write(data)
        print('%s: %s, %d bytes of input, expect status %d within %.0f s'
              % (name, program, len(data or b''), want, bound))

        def one(prog, path, want, label):
            fd = os.open(path, os.O_RDONLY)
            try:
                status, out, err, took = run([prog], fd, bound)
            finally:
                os.close(fd)
            print('  %s: %s after %.2f s of processor time, %d bytes out'
                  % (label, describe(status), took, len(out)))
            if status != want:
                failures.append('%s: %s, expected exit status %d' % (label, describe(status), want))
            if label == 'corla-asm':
                problem = check_asm_output(status, out, err)
                if problem:
                    failures.append('corla-asm: ' + problem)
                if status != 1 and err:
                    failures.append('%s: standard error: %r' % (label, err[:300]))
            elif err:
                failures.append('%s: standard error: %r' % (label, err[:300]))
            return status, out

        def stage(data, label):
            spath = os.path.join(tmp, label)
            with open(spath, 'wb') as f:
                f.write(data)
            return spath

        if program == 'ops':
            status, out = one(ops, path, want, 'corla-ops')
            if status == 0:
                problem = check_ops_output(out)
                if problem:
                    failures.append('corla-ops: ' + problem)
        elif program == 'regs':
            status, out = one(regs, path, want, 'corla-regs')
            if status == 0 and data is not None:
                problem = check_regs_output(data, out)
                if problem:
                    failures.append('corla-regs: ' + problem)
            if want == 111 and generator == 'directory' and out:
                failures.append('corla-regs: wrote output after a read failure')
        elif program == 'pipe':
            status, stream = one(ops, path, 0, 'corla-ops')
            problem = check_ops_output(stream)
            if problem:
                failures.append('corla-ops: ' + problem)
            spath = os.path.join(tmp, 'stream')
            with open(spath, 'wb') as f:
                f.write(stream)
            status, out = one(regs, spath, want, 'corla-regs')
            if status == 0:
                problem = check_regs_output(stream, out)
                if problem:
                    failures.append('corla-regs: ' + problem)
        elif program in ('asm', 'regsasm', 'pipeasm') and asm:
            spath = path
            if program == 'pipeasm':
                status, stream = one(ops, spath, 0, 'corla-ops')
                spath = stage(stream, "stream")
            if program in ('regsasm', 'pipeasm'):
                status, allocated = one(regs, spath, 0, 'corla-regs')
                spath = stage(allocated, "allocated")
            status, out = one(asm, spath, want, 'corla-asm')
            if want == 111 and generator == 'directory' and out:
                failures.append('corla-asm: wrote output after a read failure')
        elif program == 'driver' and driver:
            work = os.path.join(tmp, 'work')
            os.mkdir(work)
            argv = [os.path.abspath(driver), '-c', '-o', 'out.o', path]
            files = {path.encode(): split_lines(data)}
            if description is not None:
                dpath = os.path.join(tmp, 'machine.desc')
                with open(dpath, 'wb') as f:
                    f.write(description)
                argv[1:1] = ['-m', dpath]
                files[dpath.encode()] = split_lines(description)
            else:
                dpath = os.path.join(os.path.dirname(os.path.abspath(driver)), 'share', 'corla', 'machines',
                                     'x86-64.desc')
                with open(dpath, 'rb') as f:
                    files[dpath.encode()] = split_lines(f.read())
            start = cputime()
            try:
                p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=work, timeout=bound * WALL)
                status, out, err = p.returncode, p.stdout, p.stderr
            except subprocess.TimeoutExpired:
                status, out, err = None, b'', b''
            took = cputime() - start
            if took > bound:
                status = None
            left = sorted(os.listdir(work))
            print('  corla: %s after %.2f s of processor time, %d lines on standard error, files %s'
                  % (describe(status), took, len(split_lines(err)), left))
            if status != want:
                failures.append('corla: %s, expected exit status %d' % (describe(status), want))
            if out:
                failures.append('corla: %d bytes on standard output' % len(out))
            problem = check_driver_diagnostics(status, err, files)
            if problem:
                failures.append('corla: ' + problem)
            if status == 0:
                if 'out.o' in left:
                    with open(os.path.join(work, 'out.o'), 'rb') as f:
                        if f.read(4) != b'\x7fELF':
                            failures.append('corla: out.o is no object file')
                if left != ['out.o']:
                    failures.append('corla: files left beside out.o: %s' % left)
            elif left:
                failures.append('corla: files left after %s: %s' % (describe(status), left))
        else:
            print('unknown program %s, or no corla-asm or corla given' % program)
            return 2

    for f in failures:
        print('FAIL ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
