#!/usr/bin/env bash
# Sets up, builds and runs every test: under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for a bounded time
# (FUZZ_SECONDS, default 60), then the release builds, native, for Windows
# (under Wine) and for the Raspberry Pi (arm64 and armhf, under qemu-user),
# and what their packages hold; the release suite's summary, then each
# stage's time, close the output. Each tree is built once: the sanitized
# one serves its suite and the fuzz targets, each release tree its package
# and its suites; every compiler goes through ccache (scripts/configure.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine wants a home even where the environment names none.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
. scripts/configure.sh

# stage NAME COMMAND...: runs it, timed; the times are said at the end,
# whether the run got there or not (set -e ends it in the failing stage).
stages=() current="" started=0
stage() {
  current=$1 started=$SECONDS
  shift
  "$@"
  stages+=("$(printf '%-38s %5d s' "$current" $((SECONDS - started)))")
  current=""
}
say_times() {
  [ -z "$current" ] || stages+=("$(printf '%-38s %5d s  (failed here)' "$current" $((SECONDS - started)))")
  echo "test.sh: the time of each stage"
  printf '  %s\n' "${stages[@]}"
  printf '  %-38s %5d s\n' "in all" "$SECONDS"
}
trap say_times EXIT

stage "setup" scripts/setup.sh build windows fuzz package mqtt service arm web
stage "sanitized build and suite" scripts/sanitize.sh asan
stage "thread sanitizer (broker tests)" scripts/sanitize.sh tsan
stage "fuzzing" scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
stage "windows build" scripts/build-windows.sh
stage "arm64 build" scripts/build-arm.sh arm64
stage "armhf build" scripts/build-arm.sh armhf
release() {
  configure build -DCMAKE_BUILD_TYPE=Release -DIC9100_WINDOWS_BUILD="$PWD/build-win" \
    -DIC9100_ARM64_BUILD="$PWD/build-arm64"
  cmake --build build "$jobs"
}
stage "release build" release
packages() {
  scripts/check-package.sh deb build
  scripts/check-package.sh deb build-arm64
  scripts/check-package.sh deb build-armhf
  scripts/check-package.sh zip build-win
}
stage "packages" packages
# The Pi builds' unit tests, under qemu-user; the arm64 end-to-end suite
# runs with the native one below (arm64_monitor_e2e, arm64_mqtt_e2e).
arm_units() {
  for arch in arm64 armhf; do
    (cd "build-$arch" && ctest --output-on-failure --timeout 300 "$jobs")
  done
}
stage "arm unit suites (qemu)" arm_units
release_suite() { (cd build && ctest --output-on-failure --timeout 300 "$jobs"); }
stage "release suites (native, wine, arm64)" release_suite
