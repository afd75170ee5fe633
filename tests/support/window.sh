# shellcheck shell=bash
# Windows on the X display looked up by their exact title (WM_NAME, from
# the window tree: a title is text, not a pattern, whatever characters it
# holds). Source it.

# window_named TITLE: the id of the first window named exactly TITLE, on the
# screen or not; nothing when there is none
window_named() {
  { xwininfo -root -tree 2>/dev/null || true; } |
    name="\"$1\": (" awk 'index($0, ENVIRON["name"]) { print $1; exit }'
}

# wait_for_window TITLE SECONDS [PID]: waits at most SECONDS for a window
# named exactly TITLE to be on the screen (mapped: input reaches it then),
# and sets `window` to its id. Status 1 when none came in time, or when
# process PID, if given, ended first.
wait_for_window() {
  local title=$1 end=$((SECONDS + $2)) pid=${3:-} id
  window=""
  while :; do
    id=$(window_named "$title")
    if [ -n "$id" ] && [[ "$(xwininfo -id "$id" 2>/dev/null)" == *"Map State: IsViewable"* ]]; then
      window=$id
      return 0
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# wait_for_no_window TITLE SECONDS: waits at most SECONDS until no window is
# named TITLE; status 1 when one still is
wait_for_no_window() {
  local end=$((SECONDS + $2))
  while [ -n "$(window_named "$1")" ]; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
