#!/usr/bin/env bash
# The ARM64 build: cross-compiled with the linux-arm64 preset into
# build-arm64/, its whole suite run under qemu-user, and its snapshot tool's
# pictures compared bit for bit with the x86-64 tool's in build/ (made here
# when scripts/test.sh has not made it already).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh arm64

jobs=$(nproc)
if [ ! -x build/tangent-frames-snapshot ]; then
  cmake --preset default
  cmake --build --preset default --target tangent-frames-snapshot -j "$jobs"
fi
cmake --preset linux-arm64
cmake --build --preset linux-arm64 -j "$jobs"
ctest --preset linux-arm64 -j "$jobs" --timeout 300
