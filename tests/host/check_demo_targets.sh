#!/usr/bin/env bash
# `make demo` builds only what the demo runs: the targets it names pull in the
# library layers, the module and the host, and nothing of the tests, the FMUs,
# the Python package or the benchmarks.
# usage: check_demo_targets.sh BUILD_DIR SOURCE_DIR   (a Makefile-generator tree)
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
targets=$(make -s --no-print-directory -C "$src" demo-targets)
[ -n "$targets" ] || { echo "make demo-targets printed nothing" >&2; exit 1; }
# shellcheck disable=SC2086
built=$(cd "$build" && make -n $targets | grep -o '[^ ]*/build\.make' | sort -u)
echo "$built" | grep -q 'kivra-host\.dir' || { echo "the demo does not build kivra-host" >&2; exit 1; }
extra=$(echo "$built" | grep -E '^(tests|python|bench|src/fmu)/' || true)
[ -z "$extra" ] || { echo "make demo also builds:" >&2; echo "$extra" >&2; exit 1; }
echo "make demo builds $(echo "$built" | wc -l) targets, none of the tests or FMUs"
