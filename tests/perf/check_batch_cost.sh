#!/usr/bin/env bash
# The API's batch step may cost no more per step than gt_sim_advance plus
# ALLOWANCE instructions (default 0): instructions counted by callgrind over
# the same dynamic profile, as the difference between a run of 2 x STEPS and
# one of STEPS steps, so that what a call costs once (the batch's argument
# checks) is not counted as a step. MODE (passed to the batch profile):
# "unchecked" for an instance without input range checks.
# usage: check_batch_cost.sh EXPORTS_PROFILE BATCH_PROFILE STEPS [ALLOWANCE [MODE]]
set -euo pipefail
exports=$(realpath "$1")
batch=$(realpath "$2")
steps=$3
allowance=${4:-0}
mode=${5:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count() {  # binary function steps [mode]
  (cd "$scratch" && valgrind --tool=callgrind --toggle-collect="$2" \
    --callgrind-out-file="$scratch/cg.out" "$1" "$3" ${4:+"$4"} >"$scratch/out" 2>"$scratch/log")
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/log"
}
marginal() {  # binary function [mode]
  local once twice
  once=$(count "$1" "$2" "$steps" ${3:+"$3"})
  twice=$(count "$1" "$2" $((2 * steps)) ${3:+"$3"})
  [ -n "$once" ] && [ -n "$twice" ] || { echo "no instruction count from callgrind" >&2; exit 1; }
  echo $((twice - once))
}
a=$(marginal "$exports" gt_sim_advance)
b=$(marginal "$batch" kivra_step_batch "$mode")
awk -v a="$a" -v b="$b" -v n="$steps" -v allow="$allowance" -v mode="${mode:-checked}" 'BEGIN {
  printf "gt_sim_advance %.1f, kivra_step_batch (%s) %.1f instructions per step over %d steps (allowance %d)\n", a / n, mode, b / n, n, allow
  exit b <= a + allow * n ? 0 : 1
}'
