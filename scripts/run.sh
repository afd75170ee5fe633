#!/usr/bin/env bash
# Sets up what building and running need, builds the viewer and the snapshot
# tool (what `cmake --install build` installs), and starts the viewer.
# Works from any current folder; arguments go to the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null  # as configured before (scripts/test.sh turns the tests on)
else
  cmake -S . -B build -G Ninja -DTF_BUILD_TESTS=OFF -DTF_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build build -j "$(nproc)" --target tangent-frames tangent-frames-snapshot
exec ./build/tangent-frames "$@"
