#!/usr/bin/env bash
# The project's test presets on a build that holds no tests (as a configure
# with TF_BUILD_TESTS=OFF leaves build/): each fails instead of passing with nothing run. Runs ctest with the project's own CMakePresets.json over a
# scratch project that declares no tests.
# Usage: presets_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$source_dir/CMakePresets.json" "$work/"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(no_tests NONE)\nenable_testing()\n' >"$work/CMakeLists.txt"
(cd "$work" && cmake -S . -B build -G Ninja >/dev/null) || fail "the scratch project does not configure"

presets=$(cd "$work" && ctest --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p')
[ -n "$presets" ] || fail "no test presets listed"
tried=""
for preset in $presets; do
  # only the presets whose build folder is the scratch one's
  folder=$(cd "$work" && /usr/bin/python3 -c '
import json, sys
d = json.load(open("CMakePresets.json"))
tests = {p["name"]: p for p in d["testPresets"]}
configures = {p["name"]: p for p in d["configurePresets"]}
print(configures[tests[sys.argv[1]]["configurePreset"]].get("binaryDir", ""))' "$preset")
  [ "$folder" = '${sourceDir}/build' ] || continue
  code=0
  (cd "$work" && ctest --preset "$preset" >"$work/ctest.log" 2>&1) || code=$?
  [ "$code" -ne 0 ] || { cat "$work/ctest.log" >&2; fail "ctest --preset $preset passes with no tests"; }
  grep -q "No tests were found" "$work/ctest.log" || { cat "$work/ctest.log" >&2; fail "$preset: no reason given"; }
  tried="$tried $preset"
done
[[ "$tried" == *" default"* && "$tried" == *" windows"* ]] || fail "the default and windows presets were not tried:$tried"

echo "PASS:$tried"
