#!/usr/bin/env python3
"""Counts, in the disassembly of an object file, the instructions of a
function and those that access the stack (an operand addressed from %rsp or
%rbp, a push or a pop), in the whole function and in its loop (from the
target of a backward jump to the jump), if it has one.
    count.py OBJECT FUNCTION"""
import re
import subprocess
import sys

obj, fn = sys.argv[1], sys.argv[2]
dis = subprocess.run(["objdump", "-d", "--no-show-raw-insn", obj], check=True,
                     capture_output=True, text=True).stdout
insns, on = [], False
for line in dis.splitlines():
    if line.endswith(f"<{fn}>:"):
        on = True
    elif on and not line.strip():
        break
    elif on and (m := re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)):
        insns.append((int(m.group(1), 16), m.group(2), m.group(3)))
stack = re.compile(r"\(%r[sb]p\)")
def isstack(i):
    return bool(stack.search(i[2])) or i[1].startswith(("push", "pop"))
loop = [i for i in insns if i[1].startswith("j") and re.match(r"[0-9a-f]+ ", i[2] + " ")
        and int(i[2].split()[0], 16) < i[0]]
text = f"{fn:18} {len(insns):5} instructions, {sum(map(isstack, insns)):3} stack accesses"
if loop:
    lo, hi = int(loop[-1][2].split()[0], 16), loop[-1][0]
    body = [i for i in insns if lo <= i[0] <= hi]
    text += f"; its loop {len(body)} instructions, {sum(map(isstack, body))} stack accesses"
print(text)
