#!/usr/bin/python3
"""Pack.run keeping every step: time and peak memory of the run.

Each repetition is a fresh process that runs the first SECONDS of the
default profile with every=1 (SECONDS x 1000 rows) and reports the run's
wall time and how far the process's peak resident memory rose during the
run (the returned frame included), beside the frame's own size.

usage: PYTHONPATH=BUILD/python bench_run_rows.py [REPETITIONS] [SECONDS]
"""
import json
import statistics
import subprocess
import sys

CHILD = """
import json, resource, sys, time
import kivra
cycle = kivra.profiles.default()
pack = kivra.Pack()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
frame = pack.run(cycle, every=1, duration=float(sys.argv[1]))
wall = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
frame_bytes = frame.memory_usage(index=True).sum()
print(json.dumps({"wall": wall, "rise_kB": peak - before, "frame_bytes": int(frame_bytes),
                  "rows": len(frame)}))
"""


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1000.0
    runs = []
    for _ in range(reps):
        out = subprocess.run([sys.executable, "-c", CHILD, str(seconds)], check=True,
                             capture_output=True, text=True).stdout
        runs.append(json.loads(out.splitlines()[-1]))
    walls = [r["wall"] for r in runs]
    rises = [r["rise_kB"] / 1024 for r in runs]
    print(f"Pack.run(default profile, every=1, duration={seconds:g}): {runs[0]['rows']} rows, "
          f"frame {runs[0]['frame_bytes'] / 2**20:.1f} MiB, {reps} fresh processes")
    print(f"  wall time:          median {statistics.median(walls):.3f} s "
          f"(min {min(walls):.3f}, max {max(walls):.3f})")
    print(f"  peak memory rise:   median {statistics.median(rises):.1f} MiB "
          f"(min {min(rises):.1f}, max {max(rises):.1f})")


if __name__ == "__main__":
    main()
