#!/usr/bin/env bash
# Configures and builds the release preset (optimised, without tests or
# benchmarks) in build/release: the program that scripts/run.sh starts and
# that scripts/package.sh packages. Both call this script, and so does CI,
# so that each builds the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
