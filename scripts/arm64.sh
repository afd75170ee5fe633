#!/usr/bin/env bash
# The ARM64 build: cross-compiled with the linux-arm64 preset into
# build-arm64/, its whole suite run under qemu-user, and its snapshot tool's
# pictures compared bit for bit with the x86-64 tool's in build/ (made here
# when scripts/test.sh has not made it already).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh arm64
bash scripts/reference_snapshot.sh

jobs=$(nproc)
cmake --preset linux-arm64
cmake --build --preset linux-arm64 -j "$jobs"
ctest --preset linux-arm64 -j "$jobs" --timeout 300
