#!/usr/bin/env bash
# Sets up what building and running need, builds the viewer and the snapshot
# tool in a build folder of its own (build-run: neither tests nor benchmarks,
# whatever build/ was configured with; `cmake --install build-run` installs
# them), and starts the viewer. Works from any current folder; arguments go to
# the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
# the settings are given every time: a folder configured once with others
# (or left by a configure that failed) is set right again
mkdir -p build-run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTF_BUILD_TESTS=OFF \
  -DTF_BUILD_BENCHMARKS=OFF >build-run/configure.log 2>&1 || {
  cat build-run/configure.log >&2
  exit 1
}
cmake --build build-run -j "$(nproc)" --target tangent-frames tangent-frames-snapshot
exec ./build-run/tangent-frames "$@"
