#!/usr/bin/env bash
# Replays a harness's corpus: every input once, and no fuzzing. Fails when an
# input makes a finding again, or when the corpus is empty.
#
#   replay.sh FUZZER CORPUS_DIR
set -euo pipefail
fuzzer=$1
corpus=$2

shopt -s nullglob
inputs=("$corpus"/*)
if [ ${#inputs[@]} -eq 0 ]; then
  echo "no inputs in $corpus" >&2
  exit 1
fi
echo "replaying ${#inputs[@]} inputs of $corpus"
# each input named on the command line runs once
exec "$fuzzer" -rss_limit_mb=2048 -timeout=60 "${inputs[@]}"
