"""Checks a drive cycle from Python and puts it in the form the compiled core runs."""
from __future__ import annotations

import math
import numbers
from dataclasses import dataclass
from typing import List, Mapping, Optional, Union

import numpy as np
import pandas as pd

from . import _kivra
from .variables import (INPUT_INDEX, INPUT_NAMES, OUTPUT_NAMES, POWER_COLUMN, POWER_REPLACES,
                        STEP_SIZE, TIME_COLUMN, did_you_mean)

#: A cycle as Pack.run takes it.
CycleLike = Union[pd.DataFrame, Mapping[str, object]]

# Keeps the step times exact in their integer part and the step counter far
# from overflow.
_MAX_STEPS = _kivra.MAX_STEPS


@dataclass
class PreparedCycle:
    times: np.ndarray          # rows: finite, from 0, never decreasing
    values: np.ndarray         # columns x rows, float64, C order
    slots: List[int]           # the input each column feeds
    power: List[bool]          # the column is power_kW
    names: List[str]           # column names, for messages


def _numeric_column(name: str, data) -> np.ndarray:
    """The column as a 1-D float64 array, or ValueError naming it."""
    if isinstance(data, pd.Series):
        if pd.api.types.is_bool_dtype(data.dtype) or not pd.api.types.is_numeric_dtype(data.dtype):
            raise ValueError(f"cycle column {name!r} is not numeric (dtype {data.dtype})")
        return data.to_numpy(dtype=np.float64, na_value=np.nan)
    array = np.asarray(data)
    if array.ndim != 1:
        raise ValueError(f"cycle column {name!r} must be one-dimensional, "
                         f"not of shape {array.shape}")
    if array.dtype.kind not in "iuf":
        raise ValueError(f"cycle column {name!r} is not numeric (dtype {array.dtype})")
    return array.astype(np.float64, copy=False)


def _columns_of(cycle: CycleLike):
    if isinstance(cycle, pd.DataFrame):
        if isinstance(cycle.columns, pd.MultiIndex):
            raise ValueError("cycle: a DataFrame with one level of column names is needed")
        if cycle.columns.has_duplicates:
            dup = cycle.columns[cycle.columns.duplicated()][0]
            raise ValueError(f"cycle column {dup!r} appears more than once")
        columns = {name: cycle[name] for name in cycle.columns}
        if TIME_COLUMN not in columns and cycle.index.name == TIME_COLUMN:
            columns[TIME_COLUMN] = cycle.index.to_series()
        return columns
    if isinstance(cycle, Mapping):
        return dict(cycle)
    raise TypeError("cycle must be a pandas DataFrame or a dict of arrays, "
                    f"not {type(cycle).__name__}")


def round_steps(duration: float) -> int:
    """Steps of a run of `duration` (finite) seconds, by the core's own rule:
    duration / STEP_SIZE rounded half away from zero."""
    return int(_kivra.seconds_to_steps(duration))


def steps_for(duration: Optional[float], end_time: float, source: str = "the cycle") -> int:
    """Steps of a run: `duration` seconds, or up to the cycle's last time."""
    if duration is not None and (isinstance(duration, bool)
                                 or not isinstance(duration, numbers.Real)):
        raise TypeError(f"duration must be a number of seconds, not {duration!r}")
    length = float(end_time if duration is None else duration)
    if not length > 0.0:
        if duration is None:
            raise ValueError(f"{source} ends at {length!r} s; give the run's length with duration=")
        raise ValueError(f"duration must be positive, not {length!r}")
    steps = round_steps(length) if math.isfinite(length) else math.inf
    if steps < 1:
        raise ValueError(f"duration {length!r} s is shorter than one step of {STEP_SIZE} s")
    if steps > _MAX_STEPS:
        raise ValueError(f"duration {length!r} s is too long")
    return steps


def prepare_cycle(cycle: CycleLike) -> PreparedCycle:
    """Checks names, shapes, types and times; raises KeyError or ValueError
    naming the column or row before anything runs."""
    columns = _columns_of(cycle)
    for name in columns:
        if not isinstance(name, str):
            raise KeyError(f"cycle column names must be strings, not {name!r}")
    if TIME_COLUMN not in columns:
        raise KeyError(f"cycle has no {TIME_COLUMN!r} column")
    valid = (TIME_COLUMN, POWER_COLUMN) + INPUT_NAMES
    for name in columns:
        if name not in valid:
            note = " (it is an output)" if name in OUTPUT_NAMES else did_you_mean(name, valid)
            raise KeyError(f"cycle column {name!r} is not an input of the model{note}; "
                           f"valid columns: {', '.join(valid)}")
    if POWER_COLUMN in columns and POWER_REPLACES in columns:
        raise ValueError(f"cycle gives both {POWER_COLUMN!r} and {POWER_REPLACES!r}; "
                         f"{POWER_COLUMN} replaces {POWER_REPLACES}")

    times = _numeric_column(TIME_COLUMN, columns[TIME_COLUMN])
    if times.size == 0:
        raise ValueError("cycle has no rows")
    if not np.all(np.isfinite(times)):
        row = int(np.flatnonzero(~np.isfinite(times))[0])
        raise ValueError(f"cycle column {TIME_COLUMN!r}: row {row} is {times[row]!r}; "
                         "times must be finite")
    if times[0] != 0.0:
        raise ValueError(f"cycle column {TIME_COLUMN!r} must start at 0, not at {times[0]!r} "
                         "(subtract the first time to move the cycle there)")
    steps_back = np.flatnonzero(np.diff(times) < 0.0)
    if steps_back.size:
        row = int(steps_back[0]) + 1
        raise ValueError(f"cycle column {TIME_COLUMN!r} must never decrease: row {row} "
                         f"({times[row]!r}) comes after row {row - 1} ({times[row - 1]!r})")

    names, slots, power, data = [], [], [], []
    for name, raw in columns.items():
        if name == TIME_COLUMN:
            continue
        values = _numeric_column(name, raw)
        if values.shape != times.shape:
            raise ValueError(f"cycle column {name!r} has {values.size} rows, "
                             f"{TIME_COLUMN!r} has {times.size}")
        is_power = name == POWER_COLUMN
        names.append(name)
        slots.append(INPUT_INDEX[POWER_REPLACES if is_power else name])
        power.append(is_power)
        data.append(values)
    values = np.ascontiguousarray(np.vstack(data) if data else np.empty((0, times.size)))
    return PreparedCycle(np.ascontiguousarray(times), values, slots, power, names)


def refuse_overridden(given, cycle: PreparedCycle, what: str, source: str) -> None:
    """Inputs the caller fixed that a column of the cycle would replace at
    every step are an error naming both, as kivra-host --set refuses them."""
    for name in given:
        for column, slot in zip(cycle.names, cycle.slots):
            if slot == INPUT_INDEX.get(name):
                raise ValueError(f"{what} {name}: {source} already gives it in column {column}")
