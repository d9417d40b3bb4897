"""Measured time series for fitting: one CSV per test temperature.

Columns (the first of each group that is present is used):
  time_s                                   seconds, increasing
  current_A, batt_current_A, current1_A    pack current in A, positive on
                                           discharge (flip with
                                           discharge_positive=False)
  voltage_V, batt_volts_V                  pack terminal voltage in V
  ambient_temp_C, temperature_C            degC, the ambient the pack sat in
  batt_temp_C                              degC, the pack's own temperature:
                                           its first value is taken as a
                                           constant ambient
kivra-host's outputs.csv is such a file as it is. Its rows are every N-th
model step plus the last step of each protocol step (a `step` column): where
the next row is more than a step later, the next step's current began one
model step after that last row, and a row is put there (its voltage is not
compared).
"""
from __future__ import annotations

import math
import os
from dataclasses import dataclass
from typing import Optional, Union

import numpy as np
import pandas as pd

TIME = "time_s"
STEP = "step"
CURRENT_COLUMNS = ("current_A", "batt_current_A", "current1_A")
VOLTAGE_COLUMNS = ("voltage_V", "batt_volts_V")
AMBIENT_COLUMNS = ("ambient_temp_C", "temperature_C")
PACK_TEMPERATURE = "batt_temp_C"


@dataclass
class TestData:
    """One measured run: rows of time, current (positive on discharge),
    pack voltage and ambient temperature."""

    name: str
    time_s: np.ndarray
    current_A: np.ndarray
    voltage_V: np.ndarray
    ambient_C: np.ndarray
    measured: Optional[np.ndarray] = None   # rows whose voltage was measured

    def __post_init__(self):
        if self.measured is None:
            self.measured = np.ones(len(self.time_s), bool)

    @property
    def temperature_C(self) -> float:
        """The test's temperature: the median ambient."""
        return float(np.median(self.ambient_C))

    def ms(self) -> np.ndarray:
        """Each row's time in whole model steps (ms) from the first row."""
        return np.rint(self.time_s * 1000.0).astype(np.int64)


def _pick(frame: pd.DataFrame, names, what: str, source: str) -> np.ndarray:
    for name in names:
        if name in frame.columns:
            values = pd.to_numeric(frame[name], errors="coerce").to_numpy(dtype=float)
            bad = ~np.isfinite(values)
            if bad.any():
                row = int(np.argmax(bad))
                raise ValueError(f"{source}: column {name!r}, data row {row + 1}: expected a "
                                 f"finite number, found {frame[name].iloc[row]!r}")
            return values
    raise ValueError(f"{source}: no {what} column: expected one of {', '.join(names)}; "
                     f"found {', '.join(map(str, frame.columns))}")


def from_frame(frame: pd.DataFrame, name: str = "data",
               discharge_positive: bool = True) -> TestData:
    """A TestData from a DataFrame with the columns above (time_s may be
    the index)."""
    if TIME not in frame.columns and frame.index.name == TIME:
        frame = frame.reset_index()
    time = _pick(frame, (TIME,), "time", name)
    if len(time) < 10:
        raise ValueError(f"{name}: expected at least 10 rows, found {len(time)}")
    if np.any(np.diff(time) <= 0):
        row = int(np.argmax(np.diff(time) <= 0)) + 1
        raise ValueError(f"{name}: time_s must increase, found {time[row]!r} after "
                         f"{time[row - 1]!r} (data row {row + 1})")
    current = _pick(frame, CURRENT_COLUMNS, "current", name)
    if not discharge_positive:
        current = -current
    if any(c in frame.columns for c in AMBIENT_COLUMNS) or PACK_TEMPERATURE not in frame.columns:
        ambient = _pick(frame, AMBIENT_COLUMNS + (PACK_TEMPERATURE,), "temperature", name)
    else:
        ambient = np.full(len(time), _pick(frame, (PACK_TEMPERATURE,), "temperature", name)[0])
    data = TestData(name, time - time[0], current,
                    _pick(frame, VOLTAGE_COLUMNS, "voltage", name), ambient)
    if STEP in frame.columns:
        data = _with_step_starts(data, frame[STEP].to_numpy())
    return data


def _with_step_starts(data: TestData, step: np.ndarray) -> TestData:
    """Adds a row one model step after each last row of a step that the
    next row does not follow directly, with the next step's current."""
    ms = data.ms()
    ends = np.flatnonzero((step[:-1] != step[1:]) & (np.diff(ms) > 1))
    if len(ends) == 0:
        return data
    at = ends + 1

    def add(values, new):
        return np.insert(values, at, new)

    return TestData(data.name, add(data.time_s, data.time_s[ends] + 0.001),
                    add(data.current_A, data.current_A[at]),
                    add(data.voltage_V, data.voltage_V[ends]),
                    add(data.ambient_C, data.ambient_C[at]),
                    add(data.measured, False))


def read_csv(path: Union[str, os.PathLike], discharge_positive: bool = True) -> TestData:
    path = os.fspath(path)
    frame = pd.read_csv(path, float_precision="round_trip")
    return from_frame(frame, path, discharge_positive)


def as_test_data(source, discharge_positive: bool = True,
                 name: Optional[str] = None) -> TestData:
    if isinstance(source, TestData):
        return source
    if isinstance(source, pd.DataFrame):
        return from_frame(source, name or "data", discharge_positive)
    return read_csv(source, discharge_positive)


def rms(values: np.ndarray) -> float:
    return math.sqrt(float(np.mean(np.square(values)))) if len(values) else float("nan")
