# shellcheck shell=bash
# An X server of the shell test's (or bench's) own: Xvfb on a display number
# it picks itself (-displayfd), so that runs side by side never meet. Source
# it; it sets `xvfb_pid`.
xvfb_pid=""

# start_xvfb DEPTH: a fresh 1024x768 server of that many bits per pixel (the
# one started before stopped), with DISPLAY exported. Status 1, with Xvfb's
# own words on stderr, when it has not started within 10 s.
start_xvfb() {
  stop_xvfb
  local number log
  number=$(mktemp)
  log=$(mktemp)
  # -noreset: a server resets when its last client leaves, and for that moment
  # refuses the next one (the second program of a test would fail to connect)
  Xvfb -displayfd 3 -noreset -screen 0 "1024x768x$1" -nolisten tcp 3>"$number" 2>"$log" &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$number" ]; then
    echo "Xvfb did not start: $(cat "$log")" >&2
    rm -f "$number" "$log"
    stop_xvfb
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number")"
  rm -f "$number" "$log"
}

# stop_xvfb: stops the server started last, if any
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
