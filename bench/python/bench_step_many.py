#!/usr/bin/python3
"""Pack.step_many against kivra_step_batch on the same inputs, side by side.

The inputs: the defaults with the current reversing every second between
40 A discharge and 35 A charge (the benchmarks' dynamic profile), STEPS rows.
Alternates BUILD/bench/batch_timing (a fresh instance stepped through the
rows by the C API's batch call into a preallocated block) with
Pack().step_many(rows) in this process (output array allocated by the
call, as a user gets it), and reports the medians per step and their ratio.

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
    c_times, py_times = [], []
    with tempfile.TemporaryDirectory() as scratch:
        path = Path(scratch) / "inputs.f64"
        rows.tofile(path)
        for _ in range(reps):
            run = subprocess.run([str(timing), str(path), "1"], check=True, capture_output=True,
                                 text=True)
            c_times.append(float(run.stdout.split()[0]))

            pack = kivra.Pack()
            start = time.perf_counter()
            outputs = pack.step_many(rows)
            py_times.append(time.perf_counter() - start)
            assert outputs.shape == (steps, 13)
    c_median = statistics.median(c_times) / steps * 1e9
    py_median = statistics.median(py_times) / steps * 1e9
    print(f"{steps} steps of the dynamic profile, {reps} alternating repetitions")
    print(f"  kivra_step_batch (C):        median {c_median:.1f} ns per step "
          f"(min {min(c_times) / steps * 1e9:.1f}, max {max(c_times) / steps * 1e9:.1f})")
    print(f"  Pack.step_many (Python):     median {py_median:.1f} ns per step "
          f"(min {min(py_times) / steps * 1e9:.1f}, max {max(py_times) / steps * 1e9:.1f})")
    print(f"  ratio step_many / C batch:   {py_median / c_median:.3f} (target <= 1.2)")


if __name__ == "__main__":
    main()
