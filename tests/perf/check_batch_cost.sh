#!/usr/bin/env bash
# The API's batch step may cost no more per step than gt_sim_advance:
# instructions counted by callgrind over the same dynamic profile, as the
# difference between a run of 2 x STEPS and one of STEPS steps, so that what
# a call costs once (the batch's argument checks) is not counted as a step.
# usage: check_batch_cost.sh EXPORTS_PROFILE BATCH_PROFILE STEPS
set -euo pipefail
exports=$(realpath "$1")
batch=$(realpath "$2")
steps=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count() {  # binary function steps
  (cd "$scratch" && valgrind --tool=callgrind --toggle-collect="$2" \
    --callgrind-out-file="$scratch/cg.out" "$1" "$3" >"$scratch/out" 2>"$scratch/log")
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/log"
}
marginal() {  # binary function
  local once twice
  once=$(count "$1" "$2" "$steps")
  twice=$(count "$1" "$2" $((2 * steps)))
  [ -n "$once" ] && [ -n "$twice" ] || { echo "no instruction count from callgrind" >&2; exit 1; }
  echo $((twice - once))
}
a=$(marginal "$exports" gt_sim_advance)
b=$(marginal "$batch" kivra_step_batch)
awk -v a="$a" -v b="$b" -v n="$steps" 'BEGIN {
  printf "gt_sim_advance %.1f, kivra_step_batch %.1f instructions per step over %d steps\n", a / n, b / n, n
  exit b <= a ? 0 : 1
}'
