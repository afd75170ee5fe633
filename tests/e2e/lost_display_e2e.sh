#!/usr/bin/env bash
# The X server ends under the running program (Xvfb killed): the program
# ends at once with exit code 3 and one line on stderr naming the display,
# not Xlib's own message, and does not hang on the way out.
# Usage: lost_display_e2e.sh <tangent-frames>
set -euo pipefail

program=$1
read -r -a emulator <<<"${TF_EMULATOR:-}"
source "$(dirname "$0")/../support/display.sh"

title="Tangent Frames: Normals, Tangents and Binormals"
start_xvfb 24 || fail "no display"
display=$DISPLAY
SDL_VIDEODRIVER=x11 "${emulator[@]}" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
wait_for_window "$title" 20 "$program_pid" || fail "no window titled '$title'"
sleep 0.5  # a few frames
stop_xvfb

wait_for_exit "$program_pid" 10 || fail "the program still runs 10 s after its display went"
code=0
wait "$program_pid" || code=$?
program_pid=""
[ "$code" -eq 3 ] || fail "exit code $code, not 3"
expected="tangent-frames: lost the connection to the display '$display' (its X server ended or closed the connection); exiting with code 3"
[ "$(cat "$work/program.log")" = "$expected" ] || fail "stderr is not the one line '$expected'"
echo "PASS"
