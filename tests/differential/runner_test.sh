#!/usr/bin/env bash
# The differential suite's own faults, on the stand-in alone (no Wine): a
# scene that crashes or hangs fails the comparison with its name while the
# scenes after it still run; a difference the table does not name fails; a
# named difference whose count changes fails.
# Usage: runner_test.sh <stand-in scenes> <compare> <work dir>
set -uo pipefail

scenes=$1
compare=$2
work=$3
# a cross build's programs start through its emulator (TF_EMULATOR, from CMake)
read -r -a emulator <<<"${TF_EMULATOR:-}"
# shellcheck source=run_side.sh
source "$(dirname "$0")/run_side.sh"
mkdir -p "$work"
bad_exit=""
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_only FILE PATTERN: the comparison's output has exactly one failing
# scene, and it matches PATTERN
expect_only() {
  local found
  found=$(grep '^FAIL' "$1")
  if [ "$(printf '%s\n' "$found" | grep -c .)" -ne 1 ] || ! printf '%s\n' "$found" | grep -q -- "$2"; then
    fail "expected one failure matching '$2', got:"
    printf '%s\n' "$found" | head -n 5
  fi
}

started=$SECONDS
run_side "$work/whole.txt" 60 "${emulator[@]}" "$scenes"
# the limit that ends the hang covers one whole run of every scene, with room
# for a slow machine or an emulator (the limit is on a run, not on a scene)
hang_limit=$((3 * (SECONDS - started) + 3))
# the same print twice: every named difference is gone, so each named row fails
"${emulator[@]}" "$compare" "$work/whole.txt" "$work/whole.txt" >"$work/same.out" && fail "a print against itself passed"
grep -q '^FAIL light.long-normals: 0 differences where 564 are known' "$work/same.out" ||
  fail "a named difference that went away did not fail"
grep '^FAIL' "$work/same.out" | grep -v 'differences where' | head -n 3 | grep . && fail "unexpected failures"

# one pixel changed in a scene the table does not name
awk '/^scene triangle.top-left$/ { s = 1 } s == 1 && /^pixels / { s = 2; print; next }
     s == 2 { $0 = "ffffff" substr($0, 7); s = 3 } { print }' "$work/whole.txt" >"$work/changed.txt"
"${emulator[@]}" "$compare" "$work/whole.txt" "$work/changed.txt" >"$work/changed.out"
grep -q '^FAIL triangle.top-left: 1 differences' "$work/changed.out" || fail "an unnamed difference did not fail"

# a crash, then a hang: each fails with the scene's name, the rest are drawn
run_side "$work/crash.txt" 60 env DIFFERENTIAL_FAULT=crash:line.axes.last-on "${emulator[@]}" "$scenes"
"${emulator[@]}" "$compare" "$work/whole.txt" "$work/crash.txt" | grep -v '^FAIL .*differences where' >"$work/crash.out"
expect_only "$work/crash.out" '^FAIL line.axes.last-on: crashed or hung on the platform (ended by signal'
grep -q '^end line.axes.last-off' "$work/crash.txt" || fail "the scene after the crash was not drawn"

run_side "$work/hang.txt" "$hang_limit" env DIFFERENTIAL_FAULT=hang:point.subpixel "${emulator[@]}" "$scenes"
"${emulator[@]}" "$compare" "$work/hang.txt" "$work/whole.txt" | grep -v '^FAIL .*differences where' >"$work/hang.out"
expect_only "$work/hang.out" "^FAIL point.subpixel: crashed or hung on the stand-in (killed after $hang_limit s)"
grep -q '^end fill.point' "$work/hang.txt" || fail "the scene after the hang was not drawn"

[ -z "$bad_exit" ] || fail "$bad_exit"
[ "$failures" -eq 0 ] && echo "PASS"
exit $((failures > 0))
