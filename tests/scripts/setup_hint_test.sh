#!/usr/bin/env bash
# A configure that lacks packages names the command that installs them: the
# project configured in a scratch folder without GoogleTest (the tests' set),
# without Google Benchmark, and with pkg-config finding no library (the run
# set); each fails with the setup command in its message, not the finder's
# own error alone.
# Usage: setup_hint_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# configure_without <setup set> <environment or -> <cmake arguments>...
configure_without() {
  local set=$1 environment=$2
  shift 2
  rm -rf "$work/build"
  code=0
  env ${environment/#-/} cmake -S "$source_dir" -B "$work/build" -G Ninja -DTF_BUILD_TESTS=ON \
    -DTF_BUILD_BENCHMARKS=ON "$@" >"$work/log" 2>&1 || code=$?
  [ "$code" -ne 0 ] || fail "configure with $environment $* passed"
  grep -q "Not found: .*scripts/setup.sh $set\` installs it" <(tr -s ' \n' ' ' <"$work/log") ||
    { cat "$work/log" >&2; fail "$environment $*: no scripts/setup.sh $set named"; }
}

configure_without test - -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
configure_without test - -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
configure_without run PKG_CONFIG_LIBDIR="$work/none"
echo PASS
