#!/usr/bin/env bash
# Sets up, builds and runs every test: one workflow preset (CMakePresets.json:
# configure, build, test) per build, in this order; at the end the time of
# the packages' setup, of each stage and of the whole run. The Windows build comes first, as the default build's Wine tests
# run it; the plain-paths, ARM64 and web builds compare their pictures with
# the default build's snapshot tool, so they come after it.
#
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when set, say how many
# jobs to run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

begin=$SECONDS
echo "== setup: the Debian packages every stage needs =="
bash scripts/setup.sh arm64
bash scripts/setup.sh web
times=("$(printf '%-12s %4d s' setup $((SECONDS - begin)))")

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# name and what it is, one stage a line
stages=(
  "windows      the Windows build (MinGW-w64) and its zip, run on Wine by the default build's tests"
  "default      the default build, with the benchmarks"
  "asan         AddressSanitizer and UndefinedBehaviorSanitizer"
  "fuzz         the fuzzers (clang, ASan, UBSan): every corpus replayed, device and D3DX fuzzed 90 s each, the mesh-file readers 20 s each"
  "plain        the plain paths alone (no SSE2 or AVX2 code)"
  "linux-arm64  ARM64, cross-compiled, tests under qemu-user"
  "tsan         ThreadSanitizer (the device's threaded suites)"
  "web          the web page (Emscripten), tested in headless Chromium, and its zip"
)

for stage in "${stages[@]}"; do
  read -r preset description <<<"$stage"
  echo "== $preset: $description =="
  start=$SECONDS
  cmake --workflow --preset "$preset"
  times+=("$(printf '%-12s %4d s' "$preset" $((SECONDS - start)))")
  echo "== $preset passed in $((SECONDS - start)) s =="
  if [ "$preset" = windows ]; then
    # here MinGW-w64 and Wine are installed: the Wine tests must run, never skip
    export TF_WINE_TEST_REQUIRED=1
  fi
done

echo "== every stage passed; their times =="
printf '%s\n' "${times[@]}"
printf '%-12s %4d s\n' total $((SECONDS - begin))
