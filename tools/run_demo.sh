#!/bin/sh
# Runs the host stand-in on the default drive cycle, draws the outputs and
# prints the run's summary.  usage: tools/run_demo.sh [BUILD_DIR]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=$root/demo-output

if [ ! -x "$build/kivra-host" ]; then
  echo "run_demo.sh: $build/kivra-host not found; build first (make build)" >&2
  exit 1
fi

rm -f "$out/outputs.csv" "$out/outputs.png" "$out/KIVRA_Battery.mat"
"$build/kivra-host" --profile default --out "$out"
/usr/bin/python3 "$root/tools/plot_outputs.py" "$out/outputs.csv" -o "$out/outputs.png" \
  --title "KIVRA_Battery on the default drive cycle (1372 s)"
echo "plot: $out/outputs.png"
