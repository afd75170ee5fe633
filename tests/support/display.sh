# shellcheck shell=bash
# The frame of the shell tests that need a display of their own: a scratch
# folder, a failure that stops the test, and the cleanup of the folder, of
# the X server (xvfb.sh: start_xvfb) and of a program left running; windows
# are looked up with window.sh; wait_for_exit waits for a process to end.
# Source it; it sets `work` and installs the EXIT trap.
support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=xvfb.sh
source "$support_dir/xvfb.sh"
# shellcheck source=window.sh
source "$support_dir/window.sh"
work=$(mktemp -d)
program_pid=""

cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

# stops the test; the program's output, if any, follows the reason
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/program.log" ]; then sed 's/^/  program: /' "$work/program.log" >&2; fi
  exit 1
}

# wait_for_exit PID SECONDS: waits at most SECONDS for process PID to end;
# status 1 when it still runs
wait_for_exit() {
  local _
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}
