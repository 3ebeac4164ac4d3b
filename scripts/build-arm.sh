#!/usr/bin/env bash
# Cross-builds for the Raspberry Pi with Debian's cross compilers, in
# build-arm64/ or build-armhf/ (the program, radio-sim and the unit tests,
# which ctest there runs under qemu-user):
#   scripts/build-arm.sh arm64|armhf
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  arm64) toolchain=cmake/aarch64-linux-gnu.cmake ;;
  armhf) toolchain=cmake/arm-linux-gnueabihf.cmake ;;
  *) echo "usage: scripts/build-arm.sh arm64|armhf" >&2; exit 2 ;;
esac
scripts/setup.sh build arm
. scripts/configure.sh
configure "build-$1" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
cmake --build "build-$1" "$jobs"
