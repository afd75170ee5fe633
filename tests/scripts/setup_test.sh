#!/usr/bin/env bash
# scripts/setup.sh as a user without root and without sudo meets it, from
# another folder: one sentence on stderr listing the missing packages of the
# set asked for, and a failing exit code, instead of "sudo: command not found".
# A PATH of stand-ins reports every package missing and the user as uid 1000.
# Usage: setup_test.sh <source dir>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/id"
ln -s "$(command -v grep)" "$work/bin/grep"

bash_path=$(command -v bash)
run_setup() {  # set; output in $out, $err, exit code in $code
  code=0
  (cd "$work" && PATH="$work/bin" "$bash_path" "$source_dir/scripts/setup.sh" "$@" >"$work/out" 2>"$work/err") || code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

for set in run package test web; do
  run_setup "$set"
  [ "$code" -ne 0 ] || fail "$set: exit code 0 though nothing could be installed"
  [ -z "$out" ] || fail "$set: wrote to stdout: $out"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$set: not one line: $err"
  case "$err" in
    *"command not found"*) fail "$set: $err" ;;
    "Not root and no sudo here"*": "*) ;;
    *) fail "$set: unexpected message: $err" ;;
  esac
  for package in g++ libsdl2-dev fonts-liberation xfonts-base; do
    [[ " ${err##*: } " == *" $package "* ]] || fail "$set: $package not listed: $err"
  done
  if [ "$set" != test ]; then
    [[ "$err" != *xvfb* && "$err" != *mingw* ]] || fail "$set: lists test packages: $err"
  fi
  if [ "$set" != test ] && [ "$set" != web ]; then
    [[ "$err" != *googletest* ]] || fail "$set: lists test packages: $err"
  fi
  if [ "$set" = package ]; then
    # what dpkg-shlibdeps needs for the package's dependencies
    [[ "$err" == *" dpkg-dev "* && " $err " == *" file "* ]] || fail "package: dpkg-dev or file missing: $err"
  elif [ "$set" = web ]; then
    # the page alone: Emscripten, the source tooling, the font cutter, the browsers of its tests and
    # GoogleTest's sources for the device suite it runs by node
    for package in emscripten dpkg-dev fonttools chromium chromium-driver python3-selenium firefox-esr googletest; do
      [[ " ${err##*: } " == *" $package "* ]] || fail "web: $package not listed: $err"
    done
  elif [ "$set" = test ]; then
    [[ "$err" == *" xvfb "* && "$err" == *" googletest "* ]] || fail "test: test packages missing: $err"
  fi
done

run_setup nonsense
[ "$code" -eq 2 ] || fail "an unknown set gave exit code $code"
echo PASS
