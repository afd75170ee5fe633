#!/usr/bin/env bash
# Sets up, builds and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target tangent-frames
exec ./build/tangent-frames "$@"
