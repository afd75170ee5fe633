#!/usr/bin/env bash
# Times the snapshot tool's whole run at 800x600, from process start to the
# written PNG, over a loop of runs: the mean and the fastest run in ms.
#
#   bench/snapshot.sh [BUILD_DIR] [RUNS]     (defaults: build, 20; BUILD_DIR from the top folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-20}
tool="$build/tangent-frames-snapshot"
out=$(mktemp --suffix=.png)
trap 'rm -f "$out"' EXIT

"$tool" "$out" --size 800x600  # warm the file cache
total=0
best=
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$tool" "$out" --size 800x600
  end=$(date +%s%N)
  elapsed=$(( (end - start) / 1000 ))  # microseconds
  total=$(( total + elapsed ))
  if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
done
printf 'snapshot 800x600: mean %d.%03d ms, fastest %d.%03d ms over %d runs\n' \
  $(( total / runs / 1000 )) $(( total / runs % 1000 )) $(( best / 1000 )) $(( best % 1000 )) "$runs"
