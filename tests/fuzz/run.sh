#!/usr/bin/env bash
# Fuzzes one harness for a while, starting from the corpus kept in the tree.
# What it learns goes to WORK_DIR/corpus, a finding to a directory of this
# run's own under WORK_DIR; a finding fails the run and is named with the
# command that replays it.
#
#   run.sh FUZZER CORPUS_DIR WORK_DIR SECONDS
set -uo pipefail
fuzzer=$1
corpus=$2
work=$3
seconds=$4

findingsDir="$work/findings-$(date -u +%Y%m%dT%H%M%S)"
mkdir -p "$work/corpus" "$findingsDir"
# one process, one job: the CI machine has two cores for two harnesses
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findingsDir/" "$work/corpus" "$corpus"
status=$?

shopt -s nullglob
findings=("$findingsDir"/*)
if [ $status -ne 0 ] || [ ${#findings[@]} -gt 0 ]; then
  echo "FUZZ FINDING in $(basename "$fuzzer") (exit status $status)" >&2
  for finding in "${findings[@]}"; do
    echo "  reproducer saved as $finding" >&2
    echo "  replay it with: $fuzzer $finding" >&2
  done
  exit 1
fi
rmdir "$findingsDir"
