#!/usr/bin/env bash
# A parameter set loaded from a file may cost at most 10 % more per step than
# the built-in set: instructions of kivra_step_batch counted by callgrind over
# the same dynamic profile.
# usage: check_loaded_set_cost.sh BUILTIN_PROFILE LOADED_PROFILE STEPS SET.json
set -euo pipefail
builtin=$(realpath "$1")
loaded=$(realpath "$2")
steps=$3
set_file=$(realpath "$4")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count() {  # command...
  (cd "$scratch" && valgrind --tool=callgrind --toggle-collect=kivra_step_batch \
    --callgrind-out-file="$scratch/cg.out" "$@" >"$scratch/out" 2>"$scratch/log")
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/log"
}
a=$(count "$builtin" "$steps")
b=$(count "$loaded" "$steps" "$set_file")
[ -n "$a" ] && [ -n "$b" ] || { echo "no instruction count from callgrind" >&2; exit 1; }
awk -v a="$a" -v b="$b" -v n="$steps" -v f="$(basename "$set_file")" 'BEGIN {
  printf "built-in set %.1f, %s %.1f instructions per step over %d steps (%.1f %%)\n",
    a / n, f, b / n, n, 100 * (b - a) / a
  exit b <= 1.10 * a ? 0 : 1
}'
