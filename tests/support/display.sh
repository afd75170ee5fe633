# Shared by the shell tests that need a display of their own: a scratch
# folder, a failure that stops the test, an Xvfb server on a display number
# it picks itself, and the cleanup of both and of a program left running.
# Source it; it sets `work` and installs the EXIT trap.
work=$(mktemp -d)
xvfb_pid=""
program_pid=""

cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# stops the test; the program's output, if any, follows the reason
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/program.log" ]; then sed 's/^/  program: /' "$work/program.log" >&2; fi
  exit 1
}

# start_xvfb DEPTH: a fresh server of that many bits per pixel (the previous
# one stopped), with DISPLAY exported
start_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  : >"$work/display"
  # -noreset: a server resets when its last client leaves, and for that moment
  # refuses the next one (the second program of a test would fail to connect)
  Xvfb -displayfd 3 -noreset -screen 0 "1024x768x$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
}
