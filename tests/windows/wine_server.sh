#!/usr/bin/env bash
# Starts or stops the Wine server for the test prefix.
#   wine_server.sh start PREFIX     create the prefix if needed, start a
#                                   persistent server and boot the prefix
#   wine_server.sh stop PREFIX      end the server and every process in PREFIX
#
# The server is started with its standard streams detached: a server started
# implicitly by the first `wine` of a test would inherit that test's output
# pipes, and the test harness would then wait for the server to exit.
set -euo pipefail
action=${1:?start or stop}
export WINEPREFIX=${2:?prefix directory}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server left over from an interrupted run of this prefix.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    if [ -f "$WINEPREFIX/system.reg" ]; then
      wine wineboot </dev/null >/dev/null 2>&1
    else
      wine wineboot -i </dev/null >/dev/null 2>&1
    fi
    echo "wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k </dev/null >/dev/null 2>&1 || true
      wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
    echo "wine server stopped: $WINEPREFIX"
    ;;
  *)
    echo "wine_server.sh: unknown action '$action' (expected start or stop)" >&2
    exit 2
    ;;
esac
