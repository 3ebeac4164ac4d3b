#!/usr/bin/env bash
# Sets up, builds and runs every test: under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for a bounded time
# (FUZZ_SECONDS, default 60), then the release builds, native, for Windows
# (under Wine) and for the Raspberry Pi (arm64 and armhf, under qemu-user),
# and what their packages hold; the release suite's summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine wants a home even where the environment names none.
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
export HOME
scripts/setup.sh build windows fuzz package mqtt service arm web
scripts/sanitize.sh
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
scripts/build-windows.sh
scripts/build-arm.sh arm64
scripts/build-arm.sh armhf
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DIC9100_WINDOWS_BUILD="$PWD/build-win" \
  -DIC9100_ARM64_BUILD="$PWD/build-arm64" >/dev/null
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
scripts/check-package.sh deb build
scripts/check-package.sh deb build-arm64
scripts/check-package.sh deb build-armhf
scripts/check-package.sh zip build-win
# The Pi builds' unit tests, under qemu-user; the arm64 end-to-end suite
# runs with the native one below (arm64_monitor_e2e, arm64_mqtt_e2e).
for arch in arm64 armhf; do
  (cd "build-$arch" && ctest --output-on-failure --timeout 300 -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
done
cd build
ctest --output-on-failure --timeout 300 -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
