#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer that fails on any report,
# the fuzzers (their corpora replayed, two of them fuzzed for a while), the
# plain paths alone, and the ARM64 build under qemu-user. The Windows
# build comes first: the normal build's Wine test runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTF_WERROR=ON -DTF_BUILD_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== Windows build (MinGW-w64), run on Wine by the normal build's tests =="
bash scripts/windows.sh
# here MinGW-w64 and Wine are installed: the Wine test must run, never skip
export TF_WINE_TEST_REQUIRED=1

echo "== normal build =="
run_build build -DTF_BUILD_BENCHMARKS=ON -DTF_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build (AddressSanitizer, UBSan) =="
run_build build-asan -DTF_SANITIZE=ON -DTF_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
echo "== fuzzers (libFuzzer, ASan, UBSan): every corpus replayed, device and D3DX fuzzed 90 s each =="
cmake --workflow --preset fuzz
echo "== plain paths only (no SSE2 or AVX2 code) =="
bash scripts/plain_paths.sh
echo "== ARM64, cross-compiled, tests under qemu-user =="
bash scripts/arm64.sh
echo "== ThreadSanitizer build (the device's tests) =="
JOBS=$jobs bash scripts/test_threads.sh
