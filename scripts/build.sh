#!/usr/bin/env bash
# Builds the monitor and the simulator out of tree, in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
. scripts/configure.sh
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build "$jobs"
