# shellcheck shell=bash
# A Wine prefix of the test's own, and its processes ended. Source it.

# make_wine_prefix DIR LOG SECONDS: makes (or brings up to date) the prefix
# in DIR, exported as WINEPREFIX, with Wine's own messages off (WINEDEBUG)
# and no offer to download Wine's .NET and HTML engines (WINEDLLOVERRIDES:
# the offer would wait for an answer). wineboot's output goes to LOG; the
# first start of a prefix is slow, so it has SECONDS. Status 1 when it did
# not finish in time.
make_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  timeout "$3" wineboot -i >"$2" 2>&1 || return 1
  # the processes the prefix's start left go before a program starts
  timeout 30 wineserver -w >/dev/null 2>&1 || true
}

# stop_wine: ends every process of the prefix and waits at most 15 s for them
stop_wine() {
  if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null 2>&1; then
    wineserver -k >/dev/null 2>&1 || true
    timeout 15 wineserver -w >/dev/null 2>&1 || true
  fi
}
