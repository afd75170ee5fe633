#!/usr/bin/env bash
# Runs the scene program on the stand-in and, built for Windows, on Wine's
# Direct3D 9 under a display of its own (Xvfb), then compares the two prints.
# Usage: run.sh <stand-in scenes> <Windows scenes .exe> <compare> <work dir>
#
# A scene that crashes or hangs does not stop the others: the program is
# started again after it, and the print records how the scene ended, so the
# comparison fails with its name. Without Wine or the Windows build the test
# is skipped (exit 77) when run by hand; with TF_REQUIRE_WINE=1 (CI) it fails.
set -uo pipefail

standin_scenes=$1
windows_scenes=$2
compare=$3
work=$4
# how long one run of the program may take before it counts as hung
standin_limit=${TF_DIFFERENTIAL_LIMIT:-60}
wine_limit=${TF_DIFFERENTIAL_WINE_LIMIT:-120}

mkdir -p "$work"
xvfb_pid=""
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null 2>&1; then wineserver -k 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; fi
}
trap cleanup EXIT

missing() {
  if [ "${TF_REQUIRE_WINE:-0}" = 1 ]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIPPED: $*" >&2
  exit 77
}

# run_side PRINT LIMIT COMMAND...: the program over all its scenes, started
# again after any scene that did not end
run_side() {
  local print=$1 limit=$2
  shift 2
  : >"$print"
  local -a remaining
  mapfile -t remaining < <(timeout "$limit" "$@" --list | tr -d '\r')
  if [ "${#remaining[@]}" -eq 0 ]; then
    echo "scene (program)" >>"$print"
    echo "status (program) it listed no scenes" >>"$print"
    return
  fi
  while [ "${#remaining[@]}" -gt 0 ]; do
    local before status=0
    before=$(grep -c '^scene ' "$print")
    timeout -k 5 "$limit" "$@" "${remaining[@]}" 2>>"$print.stderr" | tr -d '\r' >>"$print"
    status=${PIPESTATUS[0]}
    local begun last
    begun=$(($(grep -c '^scene ' "$print") - before))
    last=$(grep '^scene ' "$print" | tail -n 1 | cut -d' ' -f2-)
    if [ "$begun" -eq 0 ]; then
      # it did not get as far as a scene: every one left is lost
      for name in "${remaining[@]}"; do
        printf 'scene %s\nstatus %s the program ended before drawing (exit %s)\n' "$name" "$name" "$status" >>"$print"
      done
      return
    fi
    if tail -n 1 "$print" | grep -qx "end $last"; then
      # every scene it began has ended
      [ "$status" -eq 0 ] || echo "exit status $status after the last scene" >>"$print.stderr"
      return
    fi
    local how="exit status $status"
    [ "$status" -eq 124 ] && how="killed after ${limit} s"
    [ "$status" -gt 128 ] && [ "$status" -ne 124 ] && how="ended by signal $((status - 128))"
    echo "status $last $how" >>"$print"
    # start again after the scene that broke
    local -a rest=()
    local seen=0
    for name in "${remaining[@]}"; do
      [ "$seen" -eq 1 ] && rest+=("$name")
      [ "$name" = "$last" ] && seen=1
    done
    remaining=("${rest[@]}")
  done
}

echo "== the stand-in =="
# the stand-in needs no display: its windows are SDL's dummy ones
run_side "$work/standin.txt" "$standin_limit" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$standin_scenes"
echo "$(grep -c '^end ' "$work/standin.txt") scenes drawn"

[ -f "$windows_scenes" ] || missing "no Windows build of the scenes at $windows_scenes (cmake --preset windows && cmake --build --preset windows)"
command -v wine >/dev/null 2>&1 || missing "Wine is not installed (scripts/setup.sh installs it)"
command -v Xvfb >/dev/null 2>&1 || missing "Xvfb is not installed (scripts/setup.sh installs it)"

echo "== Wine =="
# a display of our own: Xvfb picks a free number and writes it to fd 3
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# the first start of a prefix makes it, which takes a while
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { echo "FAIL: wineboot did not finish" >&2; exit 1; }
run_side "$work/wine.txt" "$wine_limit" wine "$windows_scenes"
echo "$(grep -c '^end ' "$work/wine.txt") scenes drawn"

echo "== comparison =="
"$compare" "$work/standin.txt" "$work/wine.txt"
