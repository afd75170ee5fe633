#!/usr/bin/env bash
# A start that fails, on a real display (Xvfb): every report of the chain
# shows as a real message box, in order; each is found in the window tree and
# closed with Enter; then the program exits with 1. Twice with a failure
# injected (no window; no device), once with a mesh file it cannot show (its
# one box names the file), once for real on an 8-bit palette display,
# which the window layer cannot draw to and so refuses a device for. Last,
# SIGTERM while a box is up ends the program and the process that shows the
# box: no window stays on the screen.
# Usage: failed_start_e2e.sh <tangent-frames> <e2e_failed_start>
set -euo pipefail

program=$1
failing=$2
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../support" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
source "$(dirname "$0")/../support/display.sh"

# runs the command, then expects the boxes named in the rest of the
# arguments one after another, closing each with Enter; the exit code must be 1
expect_boxes() {
  local command=$1
  shift
  # a cross build's programs start through its emulator (TF_EMULATOR, from CMake)
  SDL_VIDEODRIVER=x11 ${TF_EMULATOR:-} $command >"$work/program.log" 2>&1 &
  program_pid=$!
  for caption in "$@"; do
    wait_for_window "$caption" 20 "$program_pid" || fail "$command: no box named '$caption' on the screen"
    local box=$window
    # Enter closes it (SDL may reuse its window for the next box, renamed);
    # a key sent before the box took the focus is pressed again
    local closed=""
    for _ in $(seq 4); do
      xdotool windowfocus "$box" key Return 2>/dev/null || true
      wait_for_no_window "$caption" 5 && closed=yes
      [ -n "$closed" ] && break
    done
    [ -n "$closed" ] || fail "$command: Enter did not close '$caption'"
    echo "$command: box '$caption' shown and closed"
  done
  wait_for_exit "$program_pid" 10 || fail "$command: still running after its last box"
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" -eq 1 ] || fail "$command: exit code $code after a failed start, not 1"
  # shown as boxes, so none of them fell back to standard error
  for caption in "$@"; do
    if grep -qF "ERROR: $caption" "$work/program.log"; then fail "$command: '$caption' went to stderr"; fi
  done
}

start_xvfb 24 || fail "no display"
expect_boxes "$failing CreateWindow" "Problem Creating Window (CreateWindowEx(..)"
expect_boxes "$failing CreateDevice" "Failed Creating Rendering Device" \
  "Failed to Create and Start DirectX Application"
# a mesh file the viewer cannot show: its one box names it
meshes="$(cd "$(dirname "$0")/../meshes" && pwd)"
expect_boxes "$program $meshes/bad/no_uv.obj" \
  "$meshes/bad/no_uv.obj: no texture coordinates (vt): the frames are computed from u and v"

# SIGTERM while the first box is up
title="Tangent Frames: Normals, Tangents and Binormals"
caption="Failed Creating Rendering Device"
SDL_VIDEODRIVER=x11 ${TF_EMULATOR:-} $failing CreateDevice >"$work/program.log" 2>&1 &
program_pid=$!
wait_for_window "$caption" 20 "$program_pid" || fail "SIGTERM: no box named '$caption' on the screen"
box_children=$(ps -o pid= --ppid "$program_pid" || true)
[ -n "$box_children" ] || fail "SIGTERM: the box has no process of its own (is it shown some other way now?)"
kill -TERM "$program_pid"
code=0
wait "$program_pid" || code=$?
program_pid=""
[ "$code" -eq 143 ] || fail "SIGTERM: exit status $code, not 143 (ended by SIGTERM)"
wait_for_no_window "$caption" 5 || fail "SIGTERM: the box '$caption' stayed on the screen"
wait_for_no_window "$title" 5 || fail "SIGTERM: the window stayed on the screen"
for child in $box_children; do
  if ! wait_for_exit "$child" 5; then
    kill -KILL "$child"
    fail "SIGTERM: the box's process $child outlived the program"
  fi
done
echo "SIGTERM with a box up: the program, its box and the box's process ended"

start_xvfb 8 || fail "no 8-bit display"
expect_boxes "$program" "Failed Creating Rendering Device" "Failed to Create and Start DirectX Application"
grep -q "cannot draw into the window: .*8-bit palette" "$work/program.log" ||
  fail "no reason given for the 8-bit display"

echo "PASS"
