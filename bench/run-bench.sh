#!/bin/bash
# Runs the benchmark suite of a build tree configured with -DKIVRA_BUILD_BENCH=ON
# and writes its results to BUILD/bench/:
#   results.json        Google Benchmark output (repetitions with mean,
#                       median, stddev and cv aggregates)
#   instructions.txt    instructions per gt_sim_advance call (callgrind; the
#                       deterministic figure) and the host's share of a run
# usage: bench/run-bench.sh BUILD [REPETITIONS]
set -euo pipefail

build=$(realpath "${1:?usage: run-bench.sh BUILD [REPETITIONS]}")
reps=${2:-10}
out=$build/bench
steps=10000
host_seconds=200

[[ -x $out/kivra_bench && -x $out/step_profile && -x $build/kivra-host ]] || {
  echo "run-bench.sh: $build has no benchmarks; configure it with -DKIVRA_BUILD_BENCH=ON" >&2
  exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

echo "== Google Benchmark, $reps repetitions (results in $out/results.json)"
"$out/kivra_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/results.json" --benchmark_out_format=json >"$scratch/bench.txt"
grep -E '^(Benchmark|-{10})|_(median|stddev|cv) ' "$scratch/bench.txt"

# Pack-steps: lanes next to one instance's batch step, from the same run.
/usr/bin/python3 - "$out/results.json" <<'PY' | tee "$out/lanes.txt"
import json, sys
floor_ns = 17.5  # four divisions' worth of vdivpd per pack-step, the lanes' floor
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median" and "pack_step" in b}
ns = {name: b["pack_step"] * 1e9 for name, b in rows.items()}
scalar = ns.get("BM_ScalarBatchStep")
for name in sorted(ns):
    if name == "BM_ScalarBatchStep":
        continue
    vec = " (AVX2)" if rows[name].get("vectorized", 0) else ""
    line = f"{name}{vec}: {ns[name]:.1f} ns per pack-step, {ns[name] / floor_ns:.2f} x the {floor_ns} ns floor"
    if scalar:
        line += f", {scalar / ns[name]:.2f} x the pack-steps per second of one instance ({scalar:.1f} ns)"
    print(line)
PY

# Instructions inside gt_sim_advance, per call, on the dynamic profile.
echo "== callgrind: instructions per gt_sim_advance ($steps steps, dynamic profile)"
(cd "$scratch" && valgrind --tool=callgrind --toggle-collect=gt_sim_advance \
  --callgrind-out-file="$scratch/step.cg" "$out/step_profile" "$steps" >/dev/null 2>"$scratch/step.log")
collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/step.log")
per_call=$(awk -v c="$collected" -v n="$steps" 'BEGIN { printf "%.1f", c / n }')

# The same profile through the public API's batch step.
echo "== callgrind: instructions per step of kivra_step_batch ($steps steps)"
(cd "$scratch" && valgrind --tool=callgrind --toggle-collect=kivra_step_batch \
  --callgrind-out-file="$scratch/batch.cg" "$out/batch_profile" "$steps" >/dev/null 2>"$scratch/batch.log")
batch_collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/batch.log")
batch_per_step=$(awk -v c="$batch_collected" -v n="$steps" 'BEGIN { printf "%.1f", c / n }')

# The host's share: everything the kivra-host process executes outside the
# library's entry points, over the first $host_seconds s of the default cycle.
echo "== callgrind: host share of a kivra-host run (default cycle, first $host_seconds s)"
(cd "$scratch" && valgrind --tool=callgrind --callgrind-out-file="$scratch/host.cg" \
  "$build/kivra-host" --quiet --duration "$host_seconds" --out "$scratch/run" >/dev/null 2>&1)
total=$(callgrind_annotate "$scratch/host.cg" 2>/dev/null |
  awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
library=$(callgrind_annotate --inclusive=yes "$scratch/host.cg" 2>/dev/null |
  awk '/:gt_sim_(initialize|advance|terminate) / { gsub(",", "", $1); s += $1 } END { print s + 0 }')
share=$(awk -v t="$total" -v l="$library" 'BEGIN { printf "%.1f", 100 * (t - l) / t }')

{
  echo "gt_sim_advance instructions per call: $per_call ($collected over $steps steps)"
  echo "kivra_step_batch instructions per step: $batch_per_step ($batch_collected over $steps steps)"
  echo "kivra-host run of $host_seconds s: $total instructions, $library in the library," \
    "host share $share %"
} | tee "$out/instructions.txt"

# The Python package: Pack.run against kivra-host, side by side.
if [[ -d $build/python/kivra ]]; then
  echo "== Python: Pack.run against kivra-host (default profile)"
  PYTHONPATH="$build/python" /usr/bin/python3 "$(dirname "$0")/python/bench_pack_run.py" \
    "$build" "$reps" | tee "$out/python.txt"
  echo "== Python: Pack.step_many against kivra_step_batch (10^6 steps)"
  PYTHONPATH="$build/python" /usr/bin/python3 "$(dirname "$0")/python/bench_step_many.py" \
    "$build" "$reps" | tee "$out/step_many.txt"
fi
