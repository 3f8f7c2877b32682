#!/usr/bin/env bash
# One entry point for people and CI on a fresh Debian 12 machine:
#   ./velmora.sh demo   install packages if missing, build, run the station on its simulated line
#   ./velmora.sh test   install packages if missing, build, run every test (ctest) and fuzz smoke runs
#   ./velmora.sh build  install packages if missing and build only
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

setup() {
  ./scripts/install-deps
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs"
}

case "${1:-}" in
  build)
    setup
    ;;
  demo)
    setup
    shift
    exec ./scripts/demo "$@"
    ;;
  test)
    setup
    ctest --preset default -j "$jobs"
    # Fuzz smoke runs: every parser of outside input, briefly, in a clang build of its own.
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs"
    ctest --preset fuzz -j "$jobs"
    ;;
  *)
    echo "usage: $0 demo|test|build" >&2
    exit 2
    ;;
esac
