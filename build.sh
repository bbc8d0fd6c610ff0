#!/usr/bin/env bash
# Set-up and everyday tasks. On a fresh machine each command installs what is
# missing first.
#   ./build.sh demo   build, then run the whole pipeline on a bundled example
#   ./build.sh test   build and pass every test, also under the sanitizers
set -euo pipefail
cd "$(dirname "$0")"

setup() {
  local need=()
  command -v g++ >/dev/null || need+=(g++)
  command -v cmake >/dev/null || need+=(cmake)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
  fi
}

case "${1:-}" in
  demo)
    setup
    cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
    ./build/release/corla-ops < examples/cipher.corla | ./build/release/corla-regs
    ;;
  test)
    setup
    cmake --workflow --preset release
    cmake --workflow --preset sanitize
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
