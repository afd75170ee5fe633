#!/usr/bin/env bash
# The plain-paths build (TF_PLAIN_PATHS=ON) leaves out the SSE2 and AVX2
# code beside the plain loops: no instruction in the libraries given touches
# a 256-bit register, which only the wide paths do.
# Usage: no_avx_test.sh <library>...
set -euo pipefail
for library in "$@"; do
  listing=$(objdump -d --no-show-raw-insn "$library") || { echo "FAIL: objdump could not read $library"; exit 1; }
  grep -q '^[[:space:]]*[0-9a-f]*:' <<<"$listing" || { echo "FAIL: no instructions listed for $library"; exit 1; }
  if grep -q '%ymm' <<<"$listing"; then
    echo "FAIL: AVX instructions in the plain-paths build's $(basename "$library"):"
    grep -m 5 '%ymm' <<<"$listing"
    exit 1
  fi
done
echo "PASS"
