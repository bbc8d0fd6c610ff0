#!/usr/bin/env bash
# Set-up and everyday tasks. On a fresh machine each command installs what is
# missing first.
#   ./build.sh demo [program]   build, then run the whole pipeline on a bundled
#                               example (examples/cipher.corla unless another
#                               program of examples/ is named: sum, max), and
#                               compile it with the driver corla, link it
#                               with a C program and run it against C
#   ./build.sh test             build and pass every test, also under the
#                               sanitizers
# Builds and tests run as many jobs as there are processors to run on
# (nproc), or CORLA_JOBS.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${CORLA_JOBS:-$(nproc)}

# Installs the Debian packages that are missing: what the build needs (the
# tests are configured with it, and their scripts are python3), and with
# "test" also AFL++ for the fuzzing smoke. No test installs anything.
setup() {
  local need=()
  command -v g++ >/dev/null || need+=(g++)
  command -v cmake >/dev/null || need+=(cmake)
  command -v gcc >/dev/null || need+=(gcc)
  command -v as >/dev/null || need+=(binutils)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v python3 >/dev/null || need+=(python3)
  # the register map's tests render it
  command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
  if [ "${1:-}" = test ]; then
    command -v afl-fuzz >/dev/null && command -v afl-clang-fast++ >/dev/null || need+=(afl++)
  fi
  # the kernel tests compare with OpenSSL's ChaCha20 and GMP's mpn_mul_n
  [ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
  [ -f /usr/include/gmp.h ] || [ -f /usr/include/x86_64-linux-gnu/gmp.h ] || need+=(libgmp-dev)
  # The AArch64 run tests: cross assembler, compiler and C library, emulator.
  command -v aarch64-linux-gnu-as >/dev/null || need+=(binutils-aarch64-linux-gnu)
  command -v aarch64-linux-gnu-gcc >/dev/null || need+=(gcc-aarch64-linux-gnu)
  [ -f /usr/aarch64-linux-gnu/include/stdio.h ] || need+=(libc6-dev-arm64-cross)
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
    cmake --build --preset release -j "$jobs" >/dev/null
    # The driver runs the three passes; --emit=regs stops after the
    # allocation, -S writes the assembly, -c the object that C links.
    corla=./build/release/corla
    echo "== the allocated stream ($corla --emit=regs $program)"
    "$corla" --emit=regs "$program" | grep -v '^op:livefloat80:$' | grep -v '^asm:'
    echo "== the assembly ($corla -S $program)"
    "$corla" -S -o - "$program"
    "$corla" -c -o build/demo.o "$program"
    gcc -O1 -o build/demo "examples/demo/${2:-cipher}.c" build/demo.o
    echo "== the kernel run, next to the C reference"
    ./build/demo
    ;;
  test)
    setup test
    for preset in release sanitize; do
      cmake --preset "$preset"
      cmake --build --preset "$preset" -j "$jobs"
      ctest --preset "$preset" -j "$jobs"
    done
    ;;
  *)
    echo "usage: $0 demo [program] | test" >&2
    exit 2
    ;;
esac
