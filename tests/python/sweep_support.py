"""Pieces of the sweep tests: the small study, its serial reference, and a
real Dask cluster of separate processes on 127.0.0.1."""
import contextlib
import os
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pandas as pd

import kivra
from kivra.pack import SUMMARY_NAMES
from conftest import bits

# 4 x 4 x 2 = 32 cases on two short cycles.
GRID = {"capacity_Ah": [3.0, 4.4, 5.0, 6.5], "soc_init": [0.26, 0.5, 0.8, 0.99],
        "ambient_temp_C": [0.0, 45.0]}
CYCLES = {
    "pulses": pd.DataFrame({"time_s": [0.0, 0.4, 0.9, 1.5], "current1_A": [60.0, -40.0, 90.0, 0.0]}),
    "power": pd.DataFrame({"time_s": [0.0, 0.7, 1.2], "power_kW": [1.5, -1.0, 0.0],
                           "heat_cond_WK": [0.5, 0.5, 0.5]}),
}


def serial_results(grid=GRID, cycles=CYCLES, metrics=None):
    """The same runs one after another through Pack.run, as sweep rows."""
    rows = []
    table = kivra.sweeps.cases.case_table(grid)
    for case, inputs in enumerate(table.to_dict("records")):
        for name, cycle in cycles.items():
            pack = kivra.Pack(**inputs)
            frame = pack.run(cycle, every=100)
            row = {"case": case, "cycle": name, **pack.summary}
            for metric_name, f in (metrics or {}).items():
                row[metric_name] = f(frame)
            rows.append(row)
    return pd.DataFrame(rows)


def assert_same_figures(results: pd.DataFrame, expected: pd.DataFrame, names=SUMMARY_NAMES):
    assert list(results["case"]) == list(expected["case"])
    assert list(results["cycle"]) == list(expected["cycle"])
    for name in names:
        np.testing.assert_array_equal(bits(results[name]), bits(expected[name]), err_msg=name)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_listening(port: int, process, seconds: float = 30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the scheduler ended with status {process.returncode}")
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    raise RuntimeError(f"no scheduler listening on port {port}")


@contextlib.contextmanager
def loopback_cluster(workers: int = 2):
    """`dask scheduler` and `dask worker` processes on 127.0.0.1 with free
    ports; yields the scheduler address; stops them all afterwards."""
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    env = dict(os.environ)
    processes = []
    try:
        scheduler = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", str(port), "--no-dashboard", "--no-show"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(scheduler)
        _wait_listening(port, scheduler)
        for _ in range(workers):
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--host",
                 "127.0.0.1", "--nthreads", "1", "--no-dashboard", "--death-timeout", "30"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        yield address
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(processes):
            try:
                p.wait(timeout=15)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
