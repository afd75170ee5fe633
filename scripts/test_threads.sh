#!/usr/bin/env bash
# Builds the software device's tests with ThreadSanitizer and runs them: the
# raster draws on a pool of threads, and any race there fails the run.
# Called by scripts/test.sh after setup; usable on its own once set up.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
dir=build-tsan
tests=(device_tiles_test device_raster_test device_test device_fuzz_test)
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cmake -S . -B "$dir" -G Ninja -DTF_WERROR=ON -DTF_BUILD_TESTS=ON -DTF_BUILD_BENCHMARKS=OFF \
  -DTF_SANITIZE=OFF -DTF_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$jobs" --target "${tests[@]}"
# each case in a process of its own, as CTest runs them
for test in "${tests[@]}"; do
  echo "-- $test (ThreadSanitizer)"
  "$dir/$test" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
    while read -r name; do
      SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$dir/$test" --gtest_filter="$name" --gtest_brief=1
    done
done
