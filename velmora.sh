#!/usr/bin/env bash
# One entry point for people and CI on a fresh Debian 12 machine:
#   ./velmora.sh demo [--gui] [--loopback]
#                  install packages if missing, build, run the station on its simulated line
#                  (as root: scripts/line, see scripts/line --help; otherwise, or with
#                  --loopback, a loopback camera fleet: scripts/demo --help); --gui: the window
#   ./velmora.sh test   install packages if missing, build, run every test (ctest), the fuzz smoke
#                       runs and the threaded tests under ASan and TSan, and (as root) install
#                       the two packages, try the installed station and remove them
#   ./velmora.sh build  install packages if missing and build only (programs in build/default/bin)
#   ./velmora.sh package  build the Debian packages velmora and velmora-sim into build/packages/
#   ./velmora.sh --help   this text
set -euo pipefail
usage() { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; }
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

# The threaded paths (SDK threads, event relay, live streams, decoder) run once more under
# AddressSanitizer+UBSan and under ThreadSanitizer.
sanitized_tests=(device_unit_tests device_integration_tests netsdk_integration_tests netsdk_internal_tests
                 video_player_tests video_live_tests video_realplay_tests)

sanitizer_run() {
  local preset=$1
  # Nothing they run needs the window, so they build the station without it.
  cmake --preset "$preset" -DVELMORA_WERROR=ON -DVELMORA_GUI=OFF >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target "${sanitized_tests[@]}" camsim netsdk velmora
  local pattern
  pattern="^($(IFS='|'; echo "${sanitized_tests[*]}"))\$"
  ctest --test-dir "build/$preset" -R "$pattern" -j "$jobs" --output-on-failure
}

# Extra arguments go to the configure step. The test command builds every preset (default, fuzz,
# asan, tsan) with warnings as errors, so gcc and clang both keep the build warning-free.
setup() {
  ./scripts/install-deps
  cmake --preset default "$@" >/dev/null
  cmake --build --preset default -j "$jobs"
}

# The two .deb files from the default build (RelWithDebInfo; cpack strips them).
package() {
  cmake --build --preset default -j "$jobs" --target velmora_packaged
  rm -f build/packages/*.deb
  (cd build/default && cpack -B ../packages)
}

case "${1:-}" in
  build)
    setup
    ;;
  package)
    ./scripts/install-deps
    cmake --preset default >/dev/null
    package
    ;;
  demo)
    setup
    shift
    # As root the demo is the simulated production line (network namespaces; with --gui the
    # station's window runs it); without root, or with --loopback, the station tests a camera of
    # a loopback fleet instead, and --gui opens the window on that loopback fleet.
    if [ "$(id -u)" -eq 0 ] && [ "${1:-}" != "--loopback" ]; then
      exec ./scripts/line --cameras "${VELMORA_DEMO_CAMERAS:-6}" "$@"
    fi
    [ "${1:-}" = "--loopback" ] && shift
    [ "$(id -u)" -eq 0 ] || echo "demo: not root, so no simulated LAN; testing a loopback camera instead"
    exec ./scripts/demo "$@"
    ;;
  test)
    setup -DVELMORA_WERROR=ON
    ctest --preset default -j "$jobs"
    # The packages, installed into this machine and removed again (only as root).
    package
    ./scripts/package-check build/packages
    # Fuzz smoke runs: every parser of outside input, briefly, in a clang build of its own.
    cmake --preset fuzz -DVELMORA_WERROR=ON >/dev/null
    cmake --build --preset fuzz -j "$jobs"
    ctest --preset fuzz -j "$jobs"
    sanitizer_run asan
    sanitizer_run tsan
    ;;
  --help|-h|help)
    usage
    ;;
  *)
    echo "velmora.sh: ${1:+unknown word '$1'; }want one of demo, test, build, package" >&2
    usage >&2
    exit 2
    ;;
esac
