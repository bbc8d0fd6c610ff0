#!/usr/bin/env bash
# Writes the input of one fixture on standard output. FILE is NAME.in, the
# input itself, or NAME.parts, which names the files whose concatenation is
# the input, one a line, relative to the top of the source tree. A fixture
# over the bundled machine names examples/x86-64.desc and its program that
# way, so that it always tests the description and examples as they are.
set -euo pipefail
file=$1
case $file in
  *.in) exec cat -- "$file" ;;
  *.parts)
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    parts=()
    while IFS= read -r part || [ -n "$part" ]; do parts+=("$top/$part"); done < "$file"
    if [ ${#parts[@]} = 0 ]; then echo "$file names no files" >&2; exit 2; fi
    exec cat -- "${parts[@]}" ;;
  *) echo "not a fixture input (NAME.in or NAME.parts): $file" >&2; exit 2 ;;
esac
