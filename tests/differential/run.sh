#!/usr/bin/env bash
# Runs the scene program on the stand-in and, built for Windows, on Wine's
# Direct3D 9 under a display of its own (Xvfb), then compares the two prints.
# Usage: run.sh <stand-in scenes> <Windows scenes .exe> <compare> <output dir>
# (the prints and the Wine prefix stay in the output dir for the next run)
#
# A scene that crashes or hangs does not stop the others: the program is
# started again after it, and the print records how the scene ended, so the
# comparison fails with its name. Without Wine or the Windows build the test
# is skipped (exit 77) when run by hand; with TF_WINE_TEST_REQUIRED=1 (CI) it
# fails. A side whose program ends badly after its last scene (a sanitizer's
# report at exit) fails the test too.
set -uo pipefail

standin_scenes=$1
windows_scenes=$2
compare=$3
out=$4
# how long one run of the program may take before it counts as hung
standin_limit=${TF_DIFFERENTIAL_LIMIT:-60}
wine_limit=${TF_DIFFERENTIAL_WINE_LIMIT:-120}

# the shared helpers: work (scratch), fail, start_xvfb, cleanup; the prefix
# shellcheck source=../support/display.sh
source "$(dirname "$0")/../support/display.sh"
# shellcheck source=../support/wine_prefix.sh
source "$(dirname "$0")/../support/wine_prefix.sh"
trap 'stop_wine; cleanup' EXIT
mkdir -p "$out"
bad_exit=""

missing() {
  if [ "${TF_WINE_TEST_REQUIRED:-0}" = 1 ]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIPPED: $*" >&2
  exit 77
}

# shellcheck source=run_side.sh
source "$(dirname "$0")/run_side.sh"

echo "== the stand-in =="
# the stand-in needs no display: its windows are SDL's dummy ones
run_side "$out/standin.txt" "$standin_limit" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$standin_scenes"
echo "$(grep -c '^end ' "$out/standin.txt") scenes drawn"

[ -f "$windows_scenes" ] || missing "no Windows build of the scenes at $windows_scenes (cmake --preset windows && cmake --build --preset windows)"
command -v wine >/dev/null 2>&1 || missing "Wine is not installed (scripts/setup.sh installs it)"
command -v Xvfb >/dev/null 2>&1 || missing "Xvfb is not installed (scripts/setup.sh installs it)"

echo "== Wine =="
start_xvfb 24 || fail "no display"
make_wine_prefix "$out/wineprefix" "$out/wineboot.log" 300 || fail "wineboot did not finish (see $out/wineboot.log)"
on_broken=stop_wine run_side "$out/wine.txt" "$wine_limit" wine "$windows_scenes"
echo "$(grep -c '^end ' "$out/wine.txt") scenes drawn"

echo "== comparison =="
"$compare" "$out/standin.txt" "$out/wine.txt"
compared=$?
if [ -n "$bad_exit" ]; then
  echo "FAIL: $bad_exit(see $out/*.stderr)"
  exit 1
fi
exit "$compared"
