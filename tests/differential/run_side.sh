# run_side PRINT LIMIT COMMAND...: runs the scene program (COMMAND, with
# --list first for the names) over all its scenes into PRINT; after a scene
# that does not end (a crash, or no end within LIMIT seconds) it records how
# the scene ended ("status NAME HOW") and starts the program again after it.
# A bad exit after the last scene is added to $bad_exit; $on_broken, when
# set, runs after a scene that did not end. Sourced by run.sh
# and runner_test.sh.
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
      [ "$status" -eq 0 ] || bad_exit+="$(basename "$print" .txt) ended with exit status $status after its last scene; "
      return
    fi
    local how="exit status $status"
    [ "$status" -eq 124 ] && how="killed after ${limit} s"
    [ "$status" -gt 128 ] && [ "$status" -ne 124 ] && how="ended by signal $((status - 128))"
    echo "status $last $how" >>"$print"
    # whatever the broken run left behind goes before the next one starts
    ${on_broken:-:}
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

