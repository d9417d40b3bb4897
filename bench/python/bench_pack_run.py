#!/usr/bin/python3
"""Pack.run against kivra-host on the default profile, side by side.

Alternates `kivra-host --quiet --profile default` (a process: start, run,
CSV every 100 steps, result file) with kivra.Pack().run(default profile,
every=100) in this process, and reports the medians and their ratio.

usage: PYTHONPATH=BUILD/python bench_pack_run.py BUILD [REPETITIONS]
"""
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import kivra


def main():
    build = Path(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    host = build / "kivra-host"
    host_times, pack_times = [], []
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(reps):
            start = time.perf_counter()
            subprocess.run([str(host), "--quiet", "--profile", "default", "--out", scratch],
                           check=True, stdout=subprocess.DEVNULL)
            host_times.append(time.perf_counter() - start)

            start = time.perf_counter()
            frame = kivra.Pack().run(kivra.profiles.default(), every=100)
            pack_times.append(time.perf_counter() - start)
            assert len(frame) == 13721  # every 100th step and the final time
    host_median = statistics.median(host_times)
    pack_median = statistics.median(pack_times)
    print(f"default profile (1372 s, 1372000 steps), {reps} alternating repetitions")
    print(f"  kivra-host --quiet:          median {host_median:.3f} s "
          f"(min {min(host_times):.3f}, max {max(host_times):.3f})")
    print(f"  Pack.run(every=100):         median {pack_median:.3f} s "
          f"(min {min(pack_times):.3f}, max {max(pack_times):.3f})")
    print(f"  ratio Pack.run / kivra-host: {pack_median / host_median:.3f} (target <= 1.15)")


if __name__ == "__main__":
    main()
