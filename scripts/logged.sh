#!/usr/bin/env bash
# Runs a command with its output (standard error merged into standard
# output) both on the terminal and in a log, and exits with the command's
# status. -a appends to the log instead of replacing it.
# usage: logged.sh [-a] LOG COMMAND [ARG...]
set -uo pipefail
append=
if [ "${1:-}" = "-a" ]; then append=-a; shift; fi
log=$1
shift
mkdir -p "$(dirname "$log")"
"$@" 2>&1 | tee $append "$log"
