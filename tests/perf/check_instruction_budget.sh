#!/usr/bin/env bash
# Counts the instructions executed inside gt_sim_advance over a dynamic
# profile (callgrind, deterministic) and fails when the cost per call exceeds
# the budget.
# usage: check_instruction_budget.sh PROFILE_BINARY STEPS BUDGET
set -euo pipefail
profile=$(realpath "$1")
steps=$2
budget=$3
command -v valgrind >/dev/null || { echo "valgrind not found: install it (scripts/install-deps.sh)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && valgrind --tool=callgrind --toggle-collect=gt_sim_advance \
  --callgrind-out-file="$scratch/cg.out" "$profile" "$steps" >/dev/null 2>"$scratch/log")
collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/log")
[ -n "$collected" ] || { cat "$scratch/log" >&2; echo "no instruction count in callgrind's output" >&2; exit 1; }
awk -v c="$collected" -v n="$steps" -v b="$budget" 'BEGIN {
  per = c / n
  printf "%.1f instructions per gt_sim_advance over %d steps (budget %d)\n", per, n, b
  exit per <= b ? 0 : 1
}'
