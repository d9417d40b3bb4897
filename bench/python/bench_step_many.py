#!/usr/bin/python3
"""Pack.step_many against kivra_step_batch on the same inputs, side by side.

The inputs: the defaults with the current reversing every second between
40 A discharge and 35 A charge (the benchmarks' dynamic profile), STEPS rows.
Alternates BUILD/bench/batch_timing (a fresh instance stepped through the
rows by the C API's batch call, into an output block written before and
into a new one) with Pack().step_many(rows) in this process (into the new
array it returns, and into an array given as out=), and reports the
medians per step and their ratios.

usage: PYTHONPATH=BUILD/python bench_step_many.py BUILD [REPETITIONS] [STEPS]
"""
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import kivra
from kivra.variables import INPUT_INDEX


def profile_inputs(steps: int) -> np.ndarray:
    rows = np.tile(np.array([v.default for v in kivra.INPUTS]), (steps, 1))
    reversing = (np.arange(steps) // 1000) % 2 == 1
    rows[:, INPUT_INDEX["current1_A"]] = np.where(reversing, -35.0, 40.0)
    return rows


def main():
    build = Path(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    steps = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
    timing = build / "bench" / "batch_timing"
    rows = profile_inputs(steps)
    c_placed, c_new, py_new, py_out = [], [], [], []
    out = np.zeros((steps, 13))
    with tempfile.TemporaryDirectory() as scratch:
        path = Path(scratch) / "inputs.f64"
        rows.tofile(path)
        for _ in range(reps):
            run = subprocess.run([str(timing), str(path), "1"], check=True, capture_output=True,
                                 text=True)
            placed, new = run.stdout.split()[:2]
            c_placed.append(float(placed))
            c_new.append(float(new))

            pack = kivra.Pack()
            start = time.perf_counter()
            outputs = pack.step_many(rows)
            py_new.append(time.perf_counter() - start)
            assert outputs.shape == (steps, 13)
            del outputs

            pack = kivra.Pack()
            start = time.perf_counter()
            pack.step_many(rows, out=out)
            py_out.append(time.perf_counter() - start)

    def ns(times):
        return statistics.median(times) / steps * 1e9

    def line(label, times):
        print(f"  {label:<40} median {ns(times):6.1f} ns per step "
              f"(min {min(times) / steps * 1e9:.1f}, max {max(times) / steps * 1e9:.1f})")

    print(f"{steps} steps of the dynamic profile, {reps} alternating repetitions")
    line("kivra_step_batch, written output block", c_placed)
    line("kivra_step_batch, new output block", c_new)
    line("Pack.step_many(rows), new array", py_new)
    line("Pack.step_many(rows, out=array)", py_out)
    print(f"  ratio step_many(rows) / C batch into a written block: {ns(py_new) / ns(c_placed):.3f}")
    print(f"  ratio step_many(rows) / C batch into a new block:     {ns(py_new) / ns(c_new):.3f}")
    print(f"  ratio step_many(rows, out=) / C into a written block: {ns(py_out) / ns(c_placed):.3f}"
          " (target <= 1.2)")

if __name__ == "__main__":
    main()
