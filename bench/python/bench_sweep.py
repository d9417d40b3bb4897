#!/usr/bin/python3
"""Parallel efficiency of kivra.sweep, and its cost per task.

RUNS runs of the default profile (1372 s each; cases differ in capacity)
one after another in this process, then as a sweep on a LocalCluster of W
single-threaded workers (W = KIVRA_SWEEP_WORKERS or the number of cores, at
least 4). Efficiency = serial time / (W x sweep time); the target is 80 %.
The sweep is timed with the cluster's start (as kivra.sweep does it with
client=None) and on a cluster already running. Per-task overhead: a sweep
of one-step runs.

usage: PYTHONPATH=BUILD/python bench_sweep.py [RUNS]
"""
import os
import sys
import time

import numpy as np


def main():
    import kivra
    from distributed import Client, LocalCluster

    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 256
    workers = max(4, int(os.environ.get("KIVRA_SWEEP_WORKERS", os.cpu_count() or 4)))
    cases = {"capacity_Ah": list(np.linspace(4.0, 6.0, runs))}
    cycle = kivra.profiles.default()

    start = time.perf_counter()
    serial = []
    for capacity in cases["capacity_Ah"]:
        pack = kivra.Pack(capacity_Ah=capacity)
        pack.run(cycle, every=2**62)
        serial.append(pack.summary["soc_end"])
    serial_s = time.perf_counter() - start

    start = time.perf_counter()
    embedded = kivra.sweep(cases, {"default": cycle}, workers=workers)
    embedded_s = time.perf_counter() - start

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        kivra.sweep({"capacity_Ah": [4.4] * workers}, {"default": cycle}, client=client,
                    duration=0.001)  # workers import kivra and hold the cycle once
        start = time.perf_counter()
        running = kivra.sweep(cases, {"default": cycle}, client=client)
        running_s = time.perf_counter() - start

        empty = 2000
        start = time.perf_counter()
        kivra.sweep({"capacity_Ah": [4.4] * empty}, {"default": cycle}, client=client,
                    duration=0.001)
        empty_s = time.perf_counter() - start
        start = time.perf_counter()
        kivra.sweep({"capacity_Ah": [4.4] * 200}, {"default": cycle}, client=client,
                    duration=0.001, chunk=1)
        single_s = time.perf_counter() - start

    for result in (embedded, running):
        assert np.array_equal(result["soc_end"].to_numpy(), np.array(serial))
    ideal = serial_s / workers
    print(f"sweep of {runs} runs of the default profile on W = {workers} workers "
          f"({os.cpu_count()} cores)")
    print(f"  serial, one process:                 {serial_s:.2f} s "
          f"({serial_s / runs:.3f} s per run)")
    print(f"  sweep, LocalCluster started with it: {embedded_s:.2f} s, efficiency "
          f"{ideal / embedded_s:.1%} (target >= 80 %)")
    print(f"  sweep, cluster already running:      {running_s:.2f} s, efficiency "
          f"{ideal / running_s:.1%}")
    print(f"  per-run overhead, one-step runs:     {1e3 * empty_s / empty:.3f} ms "
          f"({empty} runs in {empty_s:.2f} s, chunked)")
    print(f"  per-task overhead, one run a task:   {1e3 * single_s / 200:.2f} ms "
          f"(200 tasks in {single_s:.2f} s)")


if __name__ == "__main__":
    main()
