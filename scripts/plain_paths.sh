#!/usr/bin/env bash
# The plain paths alone on x86-64 (TF_PLAIN_PATHS=ON, no benchmarks) in
# build-plain/: no AVX instruction may be left in the stand-in or the viewer,
# the whole suite passes, and the snapshot tool's pictures match those of the
# usual build in build/ bit for bit (made here when scripts/test.sh has not
# made it already).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
bash scripts/reference_snapshot.sh

jobs=$(nproc)
cmake -S . -B build-plain -G Ninja -DTF_WERROR=ON -DTF_BUILD_TESTS=ON -DTF_BUILD_BENCHMARKS=OFF \
  -DTF_PLAIN_PATHS=ON -DTF_REFERENCE_SNAPSHOT_TOOL="$PWD/build/tangent-frames-snapshot"
cmake --build build-plain -j "$jobs"
# the wide paths are the only code that touches 256-bit registers
if objdump -d --no-show-raw-insn build-plain/libstandin.a build-plain/libviewer.a | grep -q '%ymm'; then
  echo "FAIL: AVX instructions in the plain-paths build" >&2
  exit 1
fi
# the Wine tests check the Windows program, which this build does not change
ctest --test-dir build-plain --output-on-failure -j "$jobs" --timeout 300 --label-exclude wine
