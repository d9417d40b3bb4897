#!/bin/sh
# Runs the host stand-in on the default drive cycle with --plot and prints
# the summary; the files land in demo-output/.  usage: tools/run_demo.sh [BUILD_DIR]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=$root/demo-output

if [ ! -x "$build/kivra-host" ]; then
  echo "run_demo.sh: $build/kivra-host not found; build first (make build)" >&2
  exit 1
fi

"$build/kivra-host" --profile default --out "$out" --plot
