#!/usr/bin/env bash
# Makes sure the usual build's snapshot tool is in build/ (scripts/test.sh
# has made it before the plain-paths and ARM64 builds, which compare their
# pictures with its own); builds that one target when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x build/tangent-frames-snapshot ]; then
  cmake --preset default
  cmake --build --preset default --target tangent-frames-snapshot -j "$(nproc)"
fi
