#!/usr/bin/env bash
# Drives the built program on a display of its own (Xvfb) as a person would:
# the window appears with its title and icon and shows the sphere, its frame
# vectors and the overlay; a left drag turns it; holding W flips the fill;
# Escape quits with exit code 0; in a second run the close box does too.
# Usage: program_e2e.sh <tangent-frames> <e2e_close_box>
set -euo pipefail

program=$1
close_box=$2
# a cross build's programs start through its emulator (TF_EMULATOR, from CMake)
read -r -a emulator <<<"${TF_EMULATOR:-}"
# a sanitizer build of the program runs here too: the display's own
# libraries keep some memory until exit
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../support" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
source "$(dirname "$0")/../support/display.sh"
start_xvfb 24 || fail "no display"

title="Tangent Frames: Normals, Tangents and Binormals"

start_program() {
  SDL_VIDEODRIVER=x11 "${emulator[@]}" "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  wait_for_window "$title" 20 "$program_pid" || fail "no window titled '$title'"
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
  left=$X
  top=$Y
  sleep 1  # a few frames
}

# waits at most 10 s for the program to end; its exit code in $code
wait_program() {
  wait_for_exit "$program_pid" 10 || fail "the program did not end"
  code=0
  wait "$program_pid" || code=$?
  program_pid=""
  if [ "$code" -ne 0 ]; then cat "$work/program.log" >&2; fi
}

shot() {
  import -window root "$work/$1.png"
}

# fraction (0..1) of pixels of colour $2 in the window's area of shot $1,
# or in a crop given as WxH+X+Y relative to the window in $3
fraction() {
  local crop=${3:-${WIDTH}x${HEIGHT}+0+0}
  local size=${crop%%+*}
  local offset=${crop#*+}
  local x=$((left + ${offset%%+*}))
  local y=$((top + ${offset#*+}))
  convert "$work/$1.png" -crop "${size}+${x}+${y}" +repage -fill black +opaque "$2" -fill white -opaque "$2" \
    -format "%[fx:mean]" info:
}

at_least() {  # value, minimum
  awk -v v="$1" -v m="$2" 'BEGIN { exit !(v >= m) }'
}

# --- first run ---------------------------------------------------------------
start_program
[ "$WIDTH" -eq 800 ] && [ "$HEIGHT" -eq 600 ] || fail "client area ${WIDTH}x${HEIGHT}, not 800x600"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32 x 32 window icon"

shot first
background=$(fraction first "#888800")
green=$(fraction first "#00ff00")
red=$(fraction first "#ff0000")
blue=$(fraction first "#0000ff")
centre_background=$(fraction first "#888800" 100x100+350+250)
echo "first frame: background $background, green $green, red $red, blue $blue, centre background $centre_background"
at_least "$background" 0.3 || fail "too little background colour 0x888800"
at_least 0.05 "$centre_background" || fail "no sphere in the middle of the window"
at_least "$green" 0.001 || fail "no green normals"
at_least "$red" 0.001 || fail "no red tangents"
at_least "$blue" 0.001 || fail "no blue binormals"
# the overlay's text: light pixels in the bottom-left corner (legend, angles)
overlay=$(fraction first "#888800" 200x100+0+500)
at_least 0.98 "$overlay" || fail "no overlay text in the bottom-left corner"

# a left drag turns the sphere
xdotool mousemove $((left + 400)) $((top + 300)) mousedown 1
for step in $(seq 1 6); do
  xdotool mousemove $((left + 400 + step * 10)) $((top + 300 + step * 5))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.5
shot dragged
changed=$(compare -metric AE "$work/first.png" "$work/dragged.png" null: 2>&1 || true)
echo "pixels changed by the drag: $changed"
at_least "$changed" 2000 || fail "the drag did not change the picture"
# ... and the angles shown in the bottom line ("X-Rot:...  Y-Rot:...")
crop_angles() {
  convert "$work/$1.png" -crop "200x20+$((left + 0))+$((top + HEIGHT - 22))" +repage "$work/$1-angles.png"
}
crop_angles first
crop_angles dragged
angles_changed=$(compare -metric AE "$work/first-angles.png" "$work/dragged-angles.png" null: 2>&1 || true)
echo "pixels of the angles line changed by the drag: $angles_changed"
at_least "$angles_changed" 10 || fail "the drag did not change the angles shown"

# holding W flips the fill every frame: both fills show up in the shots
xdotool windowfocus "$window"
xdotool keydown w
solid=0
wire=0
for _ in $(seq 30); do
  shot held
  inside=$(fraction held "#888800" 120x120+340+240)
  if at_least 0.02 "$inside"; then solid=$((solid + 1)); fi
  if at_least "$inside" 0.3; then wire=$((wire + 1)); fi
  [ $solid -gt 0 ] && [ $wire -gt 0 ] && break
done
xdotool keyup w
echo "with W held: $solid solid, $wire wireframe shots"
[ $solid -gt 0 ] && [ $wire -gt 0 ] || fail "holding W did not alternate the fill"

# Escape quits
xdotool windowfocus "$window"
xdotool key Escape
wait_program
[ "$code" -eq 0 ] || fail "exit code $code after Escape"

# --- second run: the close box ------------------------------------------------
start_program
"${emulator[@]}" "$close_box" "$window" || fail "could not ask the window to close"
wait_program
[ "$code" -eq 0 ] || fail "exit code $code after the close box"

echo "PASS"
