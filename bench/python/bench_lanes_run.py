#!/usr/bin/python3
"""kivra.Lanes.run against a loop of Pack.run, side by side in one process.

64 cases (each its own soc_init and ambient temperature) of the default
profile's first 60 s: one Lanes.run of all of them, alternating with a loop
of 64 Pack(**case).run calls, after checking that both give the same
doubles. Reports the medians and their ratio.

usage: PYTHONPATH=BUILD/python bench_lanes_run.py [REPETITIONS] [SECONDS]
"""
import statistics
import sys
import time

import numpy as np

import kivra

CASES = [{"soc_init": 0.3 + 0.6 * i / 63, "ambient_temp_C": 10.0 + 0.5 * i} for i in range(64)]


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    cycle = kivra.profiles.default()
    options = dict(every=100, duration=seconds)

    def by_lanes():
        return kivra.Lanes(CASES).run(cycle, **options)

    def by_packs():
        return [kivra.Pack(**case).run(cycle, **options) for case in CASES]

    lanes_frame, pack_frames = by_lanes(), by_packs()
    for i, frame in enumerate(pack_frames):
        assert np.array_equal(lanes_frame.loc[i].to_numpy(), frame.to_numpy(), equal_nan=True)
    lanes_times, pack_times = [], []
    for _ in range(reps):
        start = time.perf_counter()
        by_lanes()
        lanes_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        by_packs()
        pack_times.append(time.perf_counter() - start)
    lanes_median, packs_median = statistics.median(lanes_times), statistics.median(pack_times)
    steps = round(seconds / kivra.STEP_SIZE) * len(CASES)
    print(f"{len(CASES)} cases x {seconds:g} s of the default profile ({steps} pack-steps), "
          f"{reps} alternating repetitions, vectorized: {kivra.Lanes(CASES).vectorized}")
    print(f"  Lanes.run:          median {lanes_median:.3f} s "
          f"({lanes_median / steps * 1e9:.0f} ns per pack-step)")
    print(f"  loop of Pack.run:   median {packs_median:.3f} s "
          f"({packs_median / steps * 1e9:.0f} ns per pack-step)")
    print(f"  loop / Lanes.run:   {packs_median / lanes_median:.2f}")


if __name__ == "__main__":
    main()
