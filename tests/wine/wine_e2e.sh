#!/usr/bin/env bash
# The Windows build on a real Direct3D 9: Wine's, under Xvfb, in a fresh Wine
# prefix of its own. The program must
#   - open its window with its title (the prefix's first start is slow);
#   - show the snapshot tool's picture of the same size and view, the
#     overlay's texts masked: at most 0.5% of the compared pixels may differ
#     by more than 8 levels in any channel;
#   - after a left drag, show the snapshot tool's picture at the angles that
#     drag gives;
#   - end on Escape with exit code 0 (once the key has reached it: see below),
#     leaving no Wine process behind;
#   - with no 3D renderer (HKCU\Software\Wine\Direct3D renderer = no3d), show
#     "Failed Creating Rendering Device" and then "Failed to Create and Start
#     DirectX Application" as message boxes, each closed with Enter, and end
#     with exit code 1.
#
# Where Wine draws otherwise than the platform as documented, the
# documentation holds; these known differences are measured and left out of
# the comparison, never absorbed by the threshold:
#   - Lines leave out their last pixel (Wine draws them through OpenGL, whose
#     lines do; the platform draws it): 1 pixel per line, for the 720
#     frame-vector lines and the frame-rate bar's two edges. The snapshot
#     tool lists those pixels (--line-ends) and they are compared apart:
#     about 720 pixels outside the masks, about 180 of which differ (the
#     others lie under a later line or in the sphere's surface, or the line
#     ends outside every pixel's diamond, where both draw the same).
#   - The overlay's glyphs come from Wine's font engine, not the stand-in's,
#     and the frame-rate bar's width follows the real frame rate: the three
#     text blocks (top left: bar, frame rate and triangle count; bottom left:
#     legend, zoom and angles; bottom right: build) are masked, about 42000
#     of 420000 pixels.
# What remains is measured, not excused: about 25 pixels where two lines
# cross at equal depth or a line picks the other of two equally near pixels.
#
# Wine also takes the display's input late. The viewer never waits for a
# message (it draws whenever none is waiting), and Wine then reads the X
# events for it only every few hundred checks for a message, one check a
# frame: the drag and Escape reach the program after a delay that grows as
# the frame rate falls (1 to 2 s at 110 frames a second; 56 s for the drag
# and 40 s for Escape with two busy processes on the test's two cores). On
# the platform they arrive at once. So the pictures are captured again until
# they match, for up to 90 s, and Escape has 90 s; the time each took is
# printed. (CTest runs this test alone, so the suite's other tests do not
# slow it down.)
#
# Usage: wine_e2e.sh <tangent-frames.exe> <tangent-frames-snapshot>
#                    <wine_frame_compare> <wine_drag_angles> <work directory>
# Exit codes: 0 passed, 1 failed, 77 skipped (what is missing is printed; with
# TF_WINE_TEST_REQUIRED=1, as in CI, a missing tool fails instead).
set -uo pipefail

program=$1
snapshot=$2
compare=$3
drag_angles=$4
work=$5

title="Tangent Frames: Normals, Tangents and Binormals"
device_failure="Failed Creating Rendering Device"
start_failure="Failed to Create and Start DirectX Application"

# --- what the test needs ------------------------------------------------------
missing=()
for tool in wine wineboot wineserver Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f "$program" ] || missing+=("$program (cmake --preset windows && cmake --build --preset windows)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]}"
  echo "(scripts/setup.sh installs MinGW-w64, Wine, Xvfb, xdotool and ImageMagick)"
  if [ "${TF_WINE_TEST_REQUIRED:-0}" = 1 ]; then
    echo "FAIL: required, and not everything is there"
    exit 1
  fi
  echo "SKIPPED"
  exit 77
fi

support="$(dirname "$0")/../support"
# shellcheck source=../support/xvfb.sh
source "$support/xvfb.sh"
# shellcheck source=../support/wine_prefix.sh
source "$support/wine_prefix.sh"
# shellcheck source=../support/window.sh
source "$support/window.sh"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
program_pid=""
program_status=""

# ends Wine and with it the program; its exit status in $program_status
end_wine() {
  stop_wine
  if [ -n "$program_pid" ]; then
    wait "$program_pid" 2>/dev/null
    program_status=$?
    program_pid=""
  fi
}

cleanup() {
  end_wine
  stop_xvfb
  # the prefix is large and made anew by every run; the pictures stay
  rm -rf "$prefix"
}
trap cleanup EXIT

shot() {
  import -window root "$work/$1.png" 2>/dev/null || true
}

# what it saw: the last screenshot, Wine's exit status and output
fail() {
  echo
  echo "FAIL: $*"
  shot last
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    echo "the program was still running; stopping Wine"
  fi
  end_wine
  echo "Wine's exit status: ${program_status:-none}"
  echo "last screenshot: $work/last.png"
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
  done
  exit 1
}

# polls a condition (a command) every 0.2 s for at most $1 seconds
within() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while ! "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }

# $1 names the log; the rest are the program's arguments
start_program() {
  local log=$1
  shift
  wine "$program" "$@" >"$work/$log.log" 2>&1 &
  program_pid=$!
  program_status=""
}

# waits for the program to end within $1 seconds; its exit code in $program_status
wait_program() {
  within "$1" program_ended || fail "the program did not end within $1 s"
  wait "$program_pid"
  program_status=$?
  program_pid=""
}

# --- a display and a prefix ---------------------------------------------------
start_xvfb 24 2>"$work/xvfb.log" || fail "Xvfb did not start on a display of its own"
echo "display $DISPLAY"

echo "making the Wine prefix $prefix"
make_wine_prefix "$prefix" "$work/wineboot.log" 120 || fail "wineboot -i did not finish within 120 s"

# --- the window and its picture -----------------------------------------------
start_program run
wait_for_window "$title" 60 "$program_pid" || fail "no window titled '$title' within 60 s"
main_window=$window
# the window's X geometry is its client area once Wine has placed it: it
# first appears with the size of the whole window, so wait until two
# readings half a second apart agree
client_geometry() {
  xwininfo -id "$main_window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print "left=" x " top=" y " width=" w " height=" h }'
}
geometry_settled() {
  local before
  before=$(client_geometry)
  sleep 0.5
  geometry=$(client_geometry)
  [ "$geometry" = "$before" ]
}
within 20 geometry_settled || fail "the window's geometry did not settle"
eval "$geometry"
echo "client area ${width}x${height} at ${left},${top}"
[ "$width" -gt 300 ] && [ "$height" -gt 200 ] || fail "client area ${width}x${height} too small to compare"
# the window shows its white class brush until the first frame: on a busy
# machine, setting up Wine's Direct3D (its shaders) takes a while
background_pixel() {
  shot probe
  convert "$work/probe.png" -crop "1x1+$((left + width - 5))+$((top + height / 2))" txt:- 2>/dev/null | tail -n 1
}
first_frame_shown() { [[ "$(background_pixel)" == *"#888800"* ]]; }
within 60 first_frame_shown || fail "no frame drawn within 60 s of the window appearing"
sleep 1  # a few frames more

snapshot_mesh=()
# the three text blocks of the overlay, in client coordinates
masks=(--mask "260x45+0+0" --mask "240x100+0+$((height - 100))" --mask "150x40+$((width - 150))+$((height - 40))")

# compares the client area with the snapshot tool's picture at yaw $2, pitch
# $3 as $1.png, capturing again for at most 90 s until it matches (input
# reaches the program late on Wine); $4, when given, is when the input
# that leads to this picture was sent (in $SECONDS)
check_picture() {
  local name=$1 yaw=$2 pitch=$3 since=${4:-}
  "$snapshot" "$work/$name-expected.png" --size "${width}x${height}" --yaw "$yaw" --pitch "$pitch" \
    --line-ends "$work/$name-line-ends.txt" "${snapshot_mesh[@]}" || fail "the snapshot tool failed"
  local end=$((SECONDS + 90)) tries=0 result
  while :; do
    tries=$((tries + 1))
    shot "$name-screen"
    convert "$work/$name-screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$work/$name.png" ||
      fail "could not capture the client area"
    if result=$("$compare" "$work/$name-expected.png" "$work/$name.png" "${masks[@]}" \
                  --known "$work/$name-line-ends.txt" --diff "$work/$name-diff.png"); then
      echo "$name: $result (capture $tries${since:+, $((SECONDS - since)) s after the input})"
      return
    fi
    if [ $SECONDS -ge $end ]; then
      echo "$name: $result"
      fail "$name: the picture differs from the snapshot tool's after $tries captures in 90 s ($work/$name-diff.png)"
    fi
    sleep 0.5
  done
}

read -r yaw pitch < <("$drag_angles" 0 0 0 0)
[ -n "$pitch" ] || fail "wine_drag_angles failed"
check_picture first "$yaw" "$pitch"

# --- a left drag: one move, each step given time to arrive ---------------------
from_x=400 from_y=300 to_x=340 to_y=270
read -r yaw pitch < <("$drag_angles" $from_x $from_y $to_x $to_y)
[ -n "$pitch" ] || fail "wine_drag_angles failed"
echo "a drag from ($from_x, $from_y) to ($to_x, $to_y) gives yaw $yaw, pitch $pitch"
xdotool mousemove $((left + from_x)) $((top + from_y))
sleep 0.3
xdotool mousedown 1
sleep 0.3
xdotool mousemove $((left + to_x)) $((top + to_y))
sleep 0.3
xdotool mouseup 1
drag_at=$SECONDS
sleep 1
check_picture dragged "$yaw" "$pitch" "$drag_at"

# --- Escape ends it (the pointer is still on the window, so the key goes there)
escape_at=$SECONDS
xdotool key Escape
wait_program 90
[ "$program_status" -eq 0 ] || fail "exit code $program_status after Escape, not 0"
ended_after=$((SECONDS - escape_at))
timeout 15 wineserver -w || fail "Wine processes still running 15 s after the program ended"
echo "Escape: exit code 0 after ${ended_after} s, no Wine process left"

# --- a mesh file named on the command line: the snapshot tool's --mesh picture
# (named from the folder it is in, as a Windows program takes a relative name)
meshes="$(cd "$(dirname "$0")/../meshes" && pwd)"
cd "$meshes"
start_program mesh cube_seams.obj
wait_for_window "$title" 60 "$program_pid" || fail "no window for cube_seams.obj within 60 s"
main_window=$window
within 20 geometry_settled || fail "the mesh window's geometry did not settle"
eval "$geometry"
within 60 first_frame_shown || fail "no frame of the mesh drawn within 60 s"
sleep 1
# the overlay's top block has the file's name as a third line
snapshot_mesh=(--mesh "$meshes/cube_seams.obj")
masks[1]="260x60+0+0"
read -r yaw pitch < <("$drag_angles" 0 0 0 0)
check_picture mesh "$yaw" "$pitch"
xdotool mousemove $((left + 400)) $((top + 300))
xdotool key Escape
wait_program 90
[ "$program_status" -eq 0 ] || fail "exit code $program_status after Escape with a mesh, not 0"
timeout 15 wineserver -w || fail "Wine processes still running 15 s after the mesh run"

# a file it cannot show: one box naming it, then exit code 1
start_program bad-mesh bad/no_uv.obj
bad_box="bad/no_uv.obj: no texture coordinates (vt): the frames are computed from u and v"
wait_for_window "$bad_box" 60 "$program_pid" || fail "no message box '$bad_box'"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 10)) $((Y + 10))
sleep 0.2
xdotool key Return
wait_program 30
[ "$program_status" -eq 1 ] || fail "exit code $program_status for a bad mesh file, not 1"
timeout 15 wineserver -w || fail "Wine processes still running 15 s after the bad mesh"
cd "$work"
echo "mesh file: its picture as the snapshot tool's; a bad one: its box, exit code 1"

# --- no 3D renderer: the failure chain as message boxes -------------------------
timeout 60 wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d no3d /f >"$work/reg.log" 2>&1 ||
  fail "could not set the renderer to no3d"
timeout 15 wineserver -w || true
start_program no3d
# $1 the box's title, $2 the box that must not be up at the same time
close_box() {
  wait_for_window "$1" 60 "$program_pid" || fail "no message box '$1'"
  local box=$window
  [ -z "$(window_named "$2")" ] || fail "'$2' is up together with '$1'"
  shot "box-$(echo "$1" | tr ' ' '-')"
  # no window manager gives out the focus: keys go to the window under the
  # pointer, so the pointer rests on the box (not on its button)
  eval "$(xdotool getwindowgeometry --shell "$box")"  # X, Y, WIDTH, HEIGHT
  xdotool mousemove $((X + 10)) $((Y + 10))
  sleep 0.2
  xdotool key Return
  wait_for_no_window "$1" 10 || fail "Enter did not close '$1'"
  echo "message box '$1' closed with Enter"
}
close_box "$device_failure" "$start_failure"
close_box "$start_failure" "$device_failure"
wait_program 10
[ "$program_status" -eq 1 ] || fail "exit code $program_status after a failed start, not 1"
timeout 15 wineserver -w || fail "Wine processes still running 15 s after the program ended"
echo "no 3D renderer: both boxes in order, exit code 1"

echo "PASS"
