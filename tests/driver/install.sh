#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it as a user would: the
# installed corla finds its passes and the default machine, compiles the
# installed sum example, the installed C caller links with it and prints
# what the README shows; the manual pages are in place, and man reads corla(1).
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
for page in corla corla-ops corla-regs corla-asm; do test -f "$prefix/share/man/man1/$page.1"; done
for file in machines/x86-64.desc; do test -f "$prefix/share/corla/$file"; done
doc=$prefix/share/doc/corla
for file in README.md machine-description.md examples/sum.corla examples/sum-main.c; do test -f "$doc/$file"; done
cd "$tmp"
"$prefix/bin/corla" -c "$doc/examples/sum.corla"
cc -o sum "$doc/examples/sum-main.c" sum.o
./sum > printed
printf '%s\n' "arraysum of the first 10 digits of pi: 39" "arraysum of no numbers: 0" \
  "arraysum wraps like C's unsigned sum: -9223372036854775808" | diff - printed
if command -v man > /dev/null; then
  MANPATH=$prefix/share/man man corla 2> /dev/null | grep -q "compile a register-level program"
fi
echo "install: 1 passed, 0 failed"
