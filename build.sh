#!/usr/bin/env bash
# Set-up and everyday tasks. On a fresh machine each command installs what is
# missing first.
#   ./build.sh demo [program]   build, then run the whole pipeline on a bundled
#                               example (examples/cipher.corla unless another
#                               program of examples/ is named: sum, max), and
#                               assemble, link and run the kernel against C
#   ./build.sh test             build and pass every test, also under the
#                               sanitizers
set -euo pipefail
cd "$(dirname "$0")"

setup() {
  local need=()
  command -v g++ >/dev/null || need+=(g++)
  command -v cmake >/dev/null || need+=(cmake)
  command -v gcc >/dev/null || need+=(gcc)
  command -v as >/dev/null || need+=(binutils)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  # The AArch64 run tests: cross assembler, compiler and C library, emulator.
  command -v aarch64-linux-gnu-as >/dev/null || need+=(binutils-aarch64-linux-gnu)
  command -v aarch64-linux-gnu-gcc >/dev/null || need+=(gcc-aarch64-linux-gnu)
  command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
  if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
  fi
}

case "${1:-}" in
  demo)
    program="examples/${2:-cipher}.corla"
    if [ ! -f "$program" ]; then
      echo "no such program: $program" >&2
      exit 2
    fi
    setup
    cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
    # The input of corla-ops is one stream: the machine description, which
    # ends with the switch line, followed by the program.
    cat examples/x86-64.desc "$program" |
      ./build/release/corla-ops | ./build/release/corla-regs > build/demo.stream
    echo "== the allocated stream (build/demo.stream)"
    grep -v '^op:livefloat80:$' build/demo.stream | grep -v '^asm:'
    # corla-asm writes the assembly; gcc assembles it and links it with a
    # small C program that calls the kernel and computes the same in C.
    ./build/release/corla-asm --source "$program" < build/demo.stream > build/demo.s
    echo "== the assembly (build/demo.s)"
    cat build/demo.s
    gcc -O1 -o build/demo "examples/demo/${2:-cipher}.c" build/demo.s
    echo "== the kernel run, next to the C reference"
    ./build/demo
    ;;
  test)
    setup
    cmake --workflow --preset release
    cmake --workflow --preset sanitize
    ;;
  *)
    echo "usage: $0 demo [program] | test" >&2
    exit 2
    ;;
esac
