#!/usr/bin/env python3
"""The register map (corla --emit=map) checked against the allocated stream.

For each program the map is made, parsed as XML, rendered with rsvg-convert,
and read back by its geometry: the bars of each register column cover rows,
and the values on each row must equal those that the --emit=regs stream's
annotations give, worked out here from the stream alone. The pressure bars
must count them per type, the back edges must match the jumps to earlier
labels, and lines with diagnostics must be highlighted with their message.

  check.py CORLA DESCRIPTION [--generated N] [--scale] PROGRAM...
"""

import argparse
import bisect
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SVG = '{http://www.w3.org/2000/svg}'
XLINK = '{http://www.w3.org/1999/xlink}href'
ROW = 16.0


def names_of(description):
    """Register names by type from the :name:{type}: tables."""
    names = {}
    for line in open(description, encoding='utf-8', errors='replace'):
        f = line.rstrip('\n').split(':')
        if len(f) > 3 and f[0] == '' and f[1] == 'name' and '.' not in f[2]:
            names[f[2]] = [n for n in f[3:] if n]
    return names


def expected_rows(program_lines, stream):
    """{line number (1-based): set of (var, reg)} from the allocated stream."""
    lines = stream.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    while lines and lines[0].startswith('error:'):
        lines.pop(0)
    converted = lines[0::2]
    float80 = lines[1::2]
    texts = [re.sub(r'\s*#.*$', '', l) for l in program_lines]
    rows, before, after = {}, {}, {}
    live = {}
    at = 0       # next program line to match
    group = []   # stream lines of the record being read
    for i, line in enumerate(converted):
        group.append(i)
        if not line.startswith('op:'):
            continue
        text = line.split(':')[1]
        while texts[at] != text:
            at += 1
        number = at + 1
        at += 1
        cells = {}
        first = True
        for j in group:
            l = converted[j]
            begins = j == 0 or l.startswith(('label:', 'enter:')) or \
                converted[j - 1].startswith(('goto:', 'maybegoto:', 'leave:'))
            if begins:
                live = {}
            if first:
                before[number] = dict(live)
                first = False
            values, kills = [], []
            for item in l.split(':')[2:]:
                item = item.replace(' ', '').replace('\t', '')
                if item.startswith('kill>'):
                    if not item[5:].startswith('?'):
                        kills.append(item[5:])
                    continue
                m = re.match(r'(live<|inplace[<>]|[<>])([^#?=][^#]*#\d+)=(.+)$', item)
                if m:
                    values.append((m.group(2), m.group(3), m.group(1) not in ('>', 'live<')))
            # live: value -> register; a value ends at its kill, else at its
            # block's end
            for value, reg in live.items():
                cells[(value.split('#')[0], reg)] = 1
            for value, reg, _ in values:
                cells[(value.split('#')[0], reg)] = 1
                live[value] = reg
            for k in kills:
                ended = [value for value, _, read in values if read and value.split('#')[0] == k]
                if not ended:
                    ended = [value for value in live if value.split('#')[0] == k]
                for value in ended:
                    live.pop(value, None)
        after[number] = dict(live)
        # The allocator's own list of the float80 values live after the line
        # agrees with the annotations.
        listed = {tuple(re.match(r'<([^#]+)#\d+=(.+)$', f).groups()) for f in float80[group[-1]].split(':')[2:] if f}
        mine = {(v.split('#')[0], r) for v, r in live.items() if r.startswith('float80#')}
        if listed != mine:
            raise Failure('after line %d the float80 values %s are live, the annotations give %s' %
                          (number, sorted(listed), sorted(mine)))
        rows[number] = set(cells)
        group = []
    # Lines between two records hold what lives past the one before and
    # into the one after, in the same register.
    numbers = sorted(rows)
    for a, b in zip(numbers, numbers[1:]):
        for n in range(a + 1, b):
            rows[n] = {(v.split('#')[0], r) for v, r in after[a].items() if before[b].get(v) == r}
    return rows


def back_edges(program_lines, stream):
    """How many jumps go to a label at or above them."""
    converted = [l for l in stream.split('\n') if not l.startswith('error:')][0::2]
    count, labels = 0, {}
    # labels per routine: a routine's stream starts again with the description
    routine = 0
    seen = []
    for l in converted:
        if l.startswith('enter:'):
            routine += 1
        seen.append((routine, l))
    for k, (r, l) in enumerate(seen):
        if l.startswith('label:'):
            labels[(r, l.split(':')[1])] = k
    for k, (r, l) in enumerate(seen):
        if l.startswith(('goto:', 'maybegoto:')):
            t = labels.get((r, l.split(':')[1]))
            if t is not None and t <= k:
                count += 1
    return count


class Failure(Exception):
    pass


def check(corla, names, program, work, want_status=None):
    """Checks the map of one program; returns its SVG size in bytes."""
    program_lines = open(program, encoding='utf-8', errors='surrogateescape').read().split('\n')
    if program_lines and program_lines[-1] == '':
        program_lines.pop()
    # The allocated stream, from the operation stream through corla-regs
    # routine by routine (each routine's stream starts with the
    # description's lines), so that programs the driver refuses have one.
    ops = subprocess.run([corla, '--emit=ops', program], capture_output=True)
    if ops.returncode != 0:
        raise Failure('no operation stream: ' + ops.stderr.decode(errors='replace'))
    opslines = ops.stdout.decode(errors='surrogateescape').split('\n')[:-1]
    parts = []
    for l in opslines:
        if l == opslines[0]:
            parts.append([])
        parts[-1].append(l)
    stream = ''
    regsprogram = os.path.join(os.path.dirname(corla), 'corla-regs')
    for part in parts:
        out = subprocess.run([regsprogram], input=('\n'.join(part) + '\n').encode(errors='surrogateescape'),
                             capture_output=True).stdout.decode(errors='surrogateescape').split('\n')
        stream += '\n'.join(l for l in out if not l.startswith('error:'))
    svgpath = os.path.join(work, 'map.svg')
    if os.path.exists(svgpath):
        os.unlink(svgpath)
    made = subprocess.run([corla, '--emit=map', '-o', svgpath, program], capture_output=True)
    status = made.returncode
    if want_status is not None and status != want_status:
        raise Failure('status %d, wanted %d: %s' % (status, want_status, made.stderr.decode(errors='replace')))
    if status not in (0, 1) or not os.path.exists(svgpath):
        raise Failure('no map (status %d): %s' % (status, made.stderr.decode(errors='replace')))
    data = open(svgpath, 'rb').read()
    root = ET.fromstring(data)
    # Self-contained: no scripts, no foreign content, links only inside.
    for e in root.iter():
        tag = e.tag.replace(SVG, '')
        if tag in ('script', 'foreignObject', 'image', 'a'):
            raise Failure('a <%s> element' % tag)
        for k, v in e.attrib.items():
            if k.endswith('href') and not v.startswith('#'):
                raise Failure('an external link ' + v)
            if k.startswith('on'):
                raise Failure('an event attribute ' + k)
    if b'url(' in data or b'@import' in data:
        raise Failure('a resource by url')

    # Render it for real.
    png = os.path.join(work, 'map.png')
    # (librsvg renders at most 32767 pixels a side: a tall map at a zoom.)
    zoom = min(1.0, 32000 / float(root.get('height')))
    r = subprocess.run(['rsvg-convert', '-z', '%.4f' % zoom, '-o', png, svgpath], capture_output=True)
    if r.returncode != 0 or os.path.getsize(png) < 100:
        raise Failure('rsvg-convert failed: ' + r.stderr.decode(errors='replace'))
    with open(png, 'rb') as f:
        head = f.read(24)
    w, h = int.from_bytes(head[16:20], 'big'), int.from_bytes(head[20:24], 'big')
    if zoom == 1 and (w, h) != (round(float(root.get('width'))), round(float(root.get('height')))):
        raise Failure('rendered %dx%d, the map says %sx%s' % (w, h, root.get('width'), root.get('height')))

    # Rows by their line numbers: the top of each row.
    tops = {}
    for t in root.iter(SVG + 'text'):
        if t.get('data-line'):
            tops[int(t.get('data-line'))] = float(t.get('y')) - 12
    if sorted(tops) != list(range(1, len(program_lines) + 1)):
        raise Failure('rows %d, program lines %d' % (len(tops), len(program_lines)))
    # Each row shows its line (cut when long; control bytes and bytes that are
    # not UTF-8 replaced).
    children = list(root)
    for k, t in enumerate(children):
        n = t.get('data-line')
        if n is None:
            continue
        line = program_lines[int(n) - 1]
        shown = children[k + 1].text if k + 1 < len(children) and children[k + 1].get('y') == t.get('y') else None
        try:
            wanted = line.encode('utf-8', 'surrogateescape').decode('utf-8').replace('\t', ' ')
        except UnicodeDecodeError:
            wanted = None
        if line and shown is None:
            raise Failure('line %s has no text' % n)
        if line and wanted is not None and len(wanted) <= 44 and all(c >= ' ' for c in wanted) and shown != wanted:
            raise Failure('line %s shows %r, not %r' % (n, shown, wanted))
    steps = sorted(tops.values())
    if any(b - a < ROW for a, b in zip(steps, steps[1:])):
        raise Failure('rows closer than %g px' % ROW)
    line_at = {round(y, 1): n for n, y in tops.items()}

    # Columns by the names in the header bands.
    header = {}
    for g in root.iter(SVG + 'g'):
        for t in g.iter(SVG + 'text'):
            if 'hr' in (t.get('class') or '') and not (t.text or '').startswith('live '):
                header[t.text] = float(t.get('x'))

    def column_name(reg):
        t, k = reg.split('#')
        table = names.get(t, [])
        return table[int(k) - 1] if 0 < int(k) <= len(table) else reg

    order = sorted(tops, key=tops.get)
    ys = [tops[n] for n in order]
    got = {n: set() for n in tops}
    for rect in root.iter(SVG + 'rect'):
        reg = rect.get('data-r')
        if reg is None:
            continue
        var = rect.get('data-v')
        x, y, wd, ht = (float(rect.get(k)) for k in ('x', 'y', 'width', 'height'))
        name = column_name(reg)
        if name not in header or abs(header[name] - (x + wd / 2)) > 0.6:
            raise Failure('the bar of %s in %s is not under the column %s' % (var, reg, name))
        covered = [order[k] for k in range(bisect.bisect_left(ys, y - 0.05), bisect.bisect_right(ys, y + ht - ROW + 0.05))]
        if not covered or (min(covered), max(covered)) != (int(rect.get('data-a')), int(rect.get('data-z'))):
            raise Failure('the bar of %s in %s covers lines %s, it says %s-%s' %
                          (var, reg, covered[:1] + covered[-1:], rect.get('data-a'), rect.get('data-z')))
        for n in covered:
            if (var, reg) in got[n]:
                raise Failure('line %d: %s in %s twice' % (n, var, reg))
            got[n].add((var, reg))

    want = expected_rows(program_lines, stream)
    for n in tops:
        if got[n] != want.get(n, set()):
            raise Failure('line %d: the map has %s, the stream gives %s' %
                          (n, sorted(got[n]), sorted(want.get(n, set()))))
    # Pressure: one bar per type and line that counts its values.
    counts = {}
    for rect in root.iter(SVG + 'rect'):
        if rect.get('data-n'):
            n = line_at[round(float(rect.get('y')) - 3, 1)]
            counts[(n, rect.get('data-t'))] = int(rect.get('data-n'))
    wantcounts = {}
    for n, cells in want.items():
        for _, reg in cells:
            key = (n, reg.split('#')[0])
            wantcounts[key] = wantcounts.get(key, 0) + 1
    if counts != wantcounts:
        raise Failure('pressure bars differ from the live values: %s' %
                      sorted(set(counts.items()) ^ set(wantcounts.items()))[:6])
    edges = sum(1 for p in root.iter(SVG + 'path') if p.get('class') == 'e') - 1  # less the legend's
    if edges != back_edges(program_lines, stream):
        raise Failure('%d back edges drawn, the stream has %d' % (edges, back_edges(program_lines, stream)))
    # Diagnostics: each located one highlights its line and shows its message.
    marked = {line_at[round(float(r.get('y')), 1)] for r in root.iter(SVG + 'rect') if r.get('class') == 'dg'}
    messages = ' '.join(t.text or '' for t in root.iter(SVG + 'text') if t.get('class') in ('m', 'nt'))
    for m in re.finditer(r'^[^\s:][^:]*:(\d+):\d+: (error|warning): (.*)$', made.stderr.decode(errors='replace'), re.M):
        if int(m.group(1)) not in marked:
            raise Failure('line %s has a diagnostic but is not highlighted' % m.group(1))
        if m.group(3)[:60] not in messages:
            raise Failure('the message "%s" is not on the map' % m.group(3)[:60])
    return len(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('corla')
    ap.add_argument('description')
    ap.add_argument('--generated', type=int, default=0)
    ap.add_argument('--refused', nargs='*', default=[], help='programs that must get a map and status 1')
    ap.add_argument('--scale', action='store_true')
    ap.add_argument('programs', nargs='*')
    args = ap.parse_args()
    names = names_of(args.description)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        cases = [(p, 0) for p in args.programs] + [(p, 1) for p in args.refused]
        if args.generated:
            sys.path.insert(0, os.path.join(HERE, '..', 'run'))
            import gen
            desc = open(args.description).read()
            for seed in range(1, args.generated + 1):
                path = os.path.join(work, 'g%d.corla' % seed)
                with open(path, 'w') as f:
                    for r in gen.program(seed, desc):
                        f.write('\n'.join(r.prog) + '\n')
                # a few generated programs need more registers than the
                # machine names: they get their map with status 1
                cases.append((path, None))
        def one(k):
            path, status = cases[k]
            own = os.path.join(work, 'case%d' % k)
            os.mkdir(own)
            try:
                check(args.corla, names, path, own, status)
                return None
            except (Failure, ET.ParseError) as e:
                return 'FAIL %s: %s' % (path, e)
        # The programs and the renderer run as processes: a few at once.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for result in pool.map(one, range(len(cases))):
                if result:
                    failures += 1
                    print(result)
        if args.scale:
            path = os.path.join(work, 'big.corla')
            # Loops of loads, arithmetic and stores over nine values.
            lines = ['enter big', 'int64 p'] + ['int64 ' + v for v in 'abcdefgh'] + ['input p']
            k = 0
            while len(lines) < 9980:
                lines.append('label l%d' % k)
                lines += ['%s = mem64[p + %d]' % (v, 8 * i) for i, v in enumerate('abcdefgh')]
                lines += ['a += b', 'c ^= d', 'e += f', 'g ^= h', 'a += c', 'e += g', 'less? a - e',
                          'goto l%d if less' % k]
                lines += ['mem64[p + %d] = %s' % (16 * i, v) for i, v in enumerate('aceg')]
                k += 1
            lines.append('leave')
            with open(path, 'w') as f:
                f.write('\n'.join(lines) + '\n')
            lines = len(lines)
            start = time.monotonic()
            subprocess.run([args.corla, '--emit=map', '-o', os.path.join(work, 'big.svg'), path], check=True)
            print('corla --emit=map of %d lines: %.2f s' % (lines, time.monotonic() - start))
            try:
                size = check(args.corla, names, path, work)
                print('the map of %d lines: %d bytes' % (lines, size))
                if size >= 10 << 20:
                    failures += 1
                    print('FAIL the map of %d lines has %d bytes' % (lines, size))
            except Failure as e:
                failures += 1
                print('FAIL %s: %s' % (path, e))
            print('checked in %.2f s' % (time.monotonic() - start))
    print('%d programs, %d failed' % (len(cases) + args.scale, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
