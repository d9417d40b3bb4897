"""Runs measured current through the model: whole tests and independent
segments, in this process (threads: each run releases the GIL) or as tasks
on a Dask cluster."""
from __future__ import annotations

import os
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence

import numpy as np
import pandas as pd

from ..pack import Pack
from ..params import ParameterSet
from ..variables import STEP_SIZE
from .data import TestData
from .segments import Segment

VOLTS = "batt_volts_V"


@dataclass
class SegmentRun:
    """What one segment's run needs: its current and ambient from its first
    row, the state it starts from and the rows compared with the data."""
    cycle: pd.DataFrame          # time_s from 0, current1_A, ambient_temp_C
    inputs: Dict[str, float]     # pack inputs, with soc_init and temp_init_C of the start
    every: int                   # model steps between kept rows
    compared: np.ndarray         # positions in the kept rows, in data-row order
    measured_V: np.ndarray       # the data's voltage at those rows


def cycle_of(data: TestData, start: int, stop: int) -> pd.DataFrame:
    """Rows start ... stop - 1 as a cycle from 0. Each time is its whole
    number of model steps times the step, as the player forms a step's
    time, so that a row takes effect on exactly the step of its time."""
    ms = data.ms()
    return pd.DataFrame({"time_s": (ms[start:stop] - ms[start]) * STEP_SIZE,
                         "current1_A": data.current_A[start:stop],
                         "ambient_temp_C": data.ambient_C[start:stop]})


def row_spacing(offsets_ms: np.ndarray) -> int:
    """The largest row spacing of a run that has a row at every offset."""
    spacing = int(np.gcd.reduce(offsets_ms[offsets_ms > 0])) if np.any(offsets_ms > 0) else 1
    return max(spacing, 1)


def make_segment_run(data: TestData, segment: Segment, rows: np.ndarray,
                     inputs: Dict[str, float], soc_start: float,
                     temp_start_C: float) -> SegmentRun:
    """A segment's run, compared with the data at `rows`."""
    ms = data.ms()
    offsets = ms[rows] - ms[segment.start]
    every = row_spacing(offsets)
    start_inputs = dict(inputs, soc_init=float(soc_start), temp_init_C=float(temp_start_C))
    return SegmentRun(cycle_of(data, segment.start, segment.stop), start_inputs, every,
                      offsets // every, data.voltage_V[rows])


def simulate(params: ParameterSet, run: SegmentRun) -> np.ndarray:
    """The model's voltage at the compared rows of one segment."""
    pack = Pack(params, **run.inputs)
    frame = pack.run(run.cycle, every=run.every)
    return frame[VOLTS].to_numpy()[run.compared]


def simulate_many(params_json: str, runs: Sequence[SegmentRun],
                  which: Sequence[int]) -> List[np.ndarray]:
    """A task: the voltages of the segments `which` with one parameter set."""
    params = ParameterSet.from_json(params_json, "fit")
    return [simulate(params, runs[i]) for i in which]


def run_whole(params: Optional[ParameterSet], data: TestData, inputs: Dict[str, float],
              every_ms: int) -> pd.DataFrame:
    """The whole test through the model from its first row, every_ms apart."""
    pack = Pack(params, **inputs)
    return pack.run(cycle_of(data, 0, len(data.time_s)), every=every_ms)


def voltage_at_rows(params: ParameterSet, data: TestData, inputs: Dict[str, float],
                    rows_per_window: int = 20000) -> np.ndarray:
    """The model's voltage at every data row, the whole test run on one Pack
    window by window (each window kept at the spacing its rows need)."""
    pack = Pack(params, **inputs)
    ms = data.ms()
    volts = np.empty(len(ms))
    n = len(ms)
    for a in range(0, n - 1, rows_per_window):
        b = min(a + rows_per_window, n - 1)
        offsets = ms[a:b + 1] - ms[a]
        every = row_spacing(offsets)
        frame = pack.run(cycle_of(data, a, b + 1), every=every)
        values = frame[VOLTS].to_numpy()
        volts[a:b] = values[offsets[:-1] // every]
        if b == n - 1:
            volts[b] = values[-1]
    return volts


class LocalRunner:
    """Tasks on threads of this process."""

    def __init__(self, workers: Optional[int] = None):
        self.workers = workers or len(os.sched_getaffinity(0))
        self._pool = ThreadPoolExecutor(self.workers)
        self._runs: Dict[int, Sequence[SegmentRun]] = {}

    def share(self, key: int, runs: Sequence[SegmentRun]) -> None:
        self._runs[key] = runs

    def map(self, key: int, jobs: Sequence[tuple]) -> List[List[np.ndarray]]:
        """jobs: (params JSON, segment indices) pairs; their voltages in order."""
        runs = self._runs[key]
        return list(self._pool.map(lambda job: simulate_many(job[0], runs, job[1]), jobs))

    def close(self) -> None:
        self._pool.shutdown()


class DaskRunner:
    """Tasks on a Dask cluster; each test's segments go to every worker once."""

    def __init__(self, client):
        self.client = client
        self.workers = max(1, len(client.scheduler_info().get("workers", {})))
        self._runs = {}

    def share(self, key: int, runs: Sequence[SegmentRun]) -> None:
        self._runs[key] = self.client.scatter(list(runs), broadcast=True)

    def map(self, key: int, jobs: Sequence[tuple]) -> List[List[np.ndarray]]:
        shared = self._runs[key]
        futures = [self.client.submit(simulate_many, text, shared, which, pure=False)
                   for text, which in jobs]
        return self.client.gather(futures)

    def close(self) -> None:
        pass
