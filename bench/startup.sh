#!/usr/bin/env bash
# Start-up cost of the viewer beside a bare SDL program: the time from
# process start to the first frame on the display, and the peak resident
# memory, each the median of several runs on a display of its own (Xvfb).
# The viewer is timed as tangent-frames-first-frame, the program with a frame
# hook linked in that ends it right after its first frame
# (bench/startup/first_frame_exit.cpp); the bare program (bench/bare_sdl)
# does the same. Process start-up and exit are in both figures alike.
# Then, on the same display, the processor time the viewer spends per frame
# shown at the display's 60 Hz (render and present, every thread), from
# tangent-frames-frame-cpu (bench/startup/frame_cpu.cpp), median of 3 runs.
# Usage: bench/startup.sh [build directory, default build] [runs, default 9]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${2:-9}
program=$build/tangent-frames-first-frame
frame_cpu=$build/tangent-frames-frame-cpu
for needed in "$program" "$frame_cpu"; do
  [ -x "$needed" ] || { echo "build $needed first" >&2; exit 1; }
done
for tool in /usr/bin/time Xvfb c++ pkg-config; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool is missing; scripts/setup.sh test installs it" >&2
    exit 1
  }
done

# shellcheck source=../tests/support/xvfb.sh
source tests/support/xvfb.sh
work=$(mktemp -d)
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

# the bare program, built as the viewer is (optimised, same compiler)
c++ -O2 -std=c++20 bench/bare_sdl/main.cpp -o "$work/bare_sdl" $(pkg-config --cflags --libs sdl2)

# no reset between clients (xvfb.sh): each run would otherwise pay for the
# server's reset after the one before, which hides the difference measured
start_xvfb 24
export SDL_VIDEODRIVER=x11

# one run: "<milliseconds> <peak RSS in kB>"
measure() {
  local start end
  start=$(date +%s%N)
  if ! /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>"$work/errors"; then
    echo "$0: $* failed:" >&2
    cat "$work/errors" "$work/rss" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/viewer"
: >"$work/bare"
measure "$program" >/dev/null  # warm the file cache and fontconfig's cache
for _ in $(seq "$runs"); do
  measure "$program" >>"$work/viewer"
  measure "$work/bare_sdl" >>"$work/bare"
done

viewer_time=$(cut -d' ' -f1 "$work/viewer" | median)
viewer_rss=$(cut -d' ' -f2 "$work/viewer" | median)
bare_time=$(cut -d' ' -f1 "$work/bare" | median)
bare_rss=$(cut -d' ' -f2 "$work/bare" | median)
awk -v vt="$viewer_time" -v vr="$viewer_rss" -v bt="$bare_time" -v br="$bare_rss" -v n="$runs" 'BEGIN {
  printf "median of %d runs      first frame     peak RSS\n", n
  printf "tangent-frames        %8.1f ms   %8d kB\n", vt / 1000, vr
  printf "bare SDL program      %8.1f ms   %8d kB\n", bt / 1000, br
  printf "ratio                 %8.2f x    %8.2f x\n", vt / bt, vr / br
  printf "goal: first frame at most 1.2 x   %s\n", (vt / bt <= 1.2 ? "met" : "missed")
  printf "goal: peak memory at most 1.4 x   %s\n", (vr / br <= 1.4 ? "met" : "missed")
}'

# each run prints "<ms of CPU per frame> <frames per second>"
for _ in 1 2 3; do "$frame_cpu" 2>/dev/null; done >"$work/frame_cpu"
cpu=$(cut -d' ' -f1 "$work/frame_cpu" | median)
rate=$(cut -d' ' -f2 "$work/frame_cpu" | median)
printf "CPU per shown frame   %8.2f ms at %.1f frames/s\n" "$cpu" "$rate"
awk -v c="$cpu" 'BEGIN { printf "goal: CPU per shown frame at most 0.4 ms   %s\n", (c <= 0.4 ? "met" : "missed") }'
