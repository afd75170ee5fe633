#!/usr/bin/env bash
# Builds and packages the Windows program (the windows preset: MinGW-w64),
# which the suite's Wine test then runs: build-windows/tangent-frames.exe and
# build-windows/tangent-frames-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
cpack --preset windows
