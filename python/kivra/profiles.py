"""The drive cycles built into the library (the same as kivra-host's
``--profile`` ones) and cycle files read as kivra-host reads them, as
DataFrames that Pack.run takes."""
from __future__ import annotations

import os
from pathlib import Path
from typing import Optional, Union

import numpy as np
import pandas as pd

from . import _kivra
from .variables import TIME_COLUMN


PROFILE_NAMES = ("default", "hppc")


def is_profile_name(name: str) -> bool:
    return name in PROFILE_NAMES or name.startswith("cc:")


def load(source: Union[str, os.PathLike], base: Optional[Path] = None) -> pd.DataFrame:
    """A cycle by profile name ("default", "hppc", "cc:RATE") or from a
    cycle file (relative to `base` when given); a str that is a profile
    name is the profile, a path object is always a file."""
    if isinstance(source, str) and is_profile_name(source):
        return by_name(source)
    path = Path(os.fspath(source))
    if base is not None and not path.is_absolute():
        path = base / path
    return read_cycle_file(path)


def _frame(times, columns) -> pd.DataFrame:
    frame = pd.DataFrame({TIME_COLUMN: np.asarray(times, dtype=float)})
    for column, values in columns:
        frame[column] = np.asarray(values, dtype=float)
    return frame


def by_name(name: str) -> pd.DataFrame:
    """A built-in profile by its kivra-host name: "default", "hppc" or
    "cc:RATE" (RATE in A). Inputs the profile presets (hppc's soc_init 0.9)
    are constant columns; a profile whose run outlasts its last row (cc)
    gets a closing row carrying its values on to the end."""
    times, columns, end_time, presets = _kivra.profile(name)
    frame = _frame(times, columns)
    for column, value in presets:
        frame[column] = float(value)
    if end_time > frame[TIME_COLUMN].iloc[-1]:
        closing = frame.iloc[[-1]].copy()
        closing[TIME_COLUMN] = float(end_time)
        frame = pd.concat([frame, closing], ignore_index=True)
    return frame


def default() -> pd.DataFrame:
    """1372 s from half charge: town driving, a long climb that empties the
    pack, a rest, a long charge that fills it, fast road driving with strong
    regenerative pulses, and a closing rest. Columns time_s, current1_A."""
    return by_name("default")


def hppc() -> pd.DataFrame:
    """Hybrid pulse power characterisation from 90 % to 10 % SOC: at each
    level a 10 s discharge pulse of 44 A, 40 s rest, a 10 s charge pulse of
    33 A, 40 s rest, then a 1 C discharge and 600 s rest. Columns time_s,
    current1_A and soc_init (0.9)."""
    return by_name("hppc")


def constant(current_A: float, duration_s: float = 1372.0) -> pd.DataFrame:
    """A constant current in A (positive discharges, negative charges) for
    `duration_s` seconds (kivra-host's cc:RATE profile runs 1372 s)."""
    frame = by_name(f"cc:{float(current_A)!r}")
    if not float(duration_s) > 0.0:
        raise ValueError(f"duration_s must be positive, not {duration_s!r}")
    frame.loc[frame.index[-1], TIME_COLUMN] = float(duration_s)
    return frame


def read_cycle_file(path: Union[str, os.PathLike], delimiter: str = "",
                    ignore_unknown_columns: bool = False, shift_time: bool = False
                    ) -> pd.DataFrame:
    """A cycle file read as kivra-host --cycle reads it (the same reader):
    a header naming time_s and inputs (or power_kW), cells separated by
    ',', ';' or tab (found from the header, or `delimiter`: ',' or
    'comma', ';' or 'semicolon', a tab or 'tab', as --delimiter takes
    them), '#' comments, quoted cells. Bad input raises ValueError naming file:line:column."""
    times, columns, warnings = _kivra.read_cycle_file(os.fspath(path), delimiter,
                                                      ignore_unknown_columns, shift_time)
    for text in warnings:
        import logging
        logging.getLogger("kivra").warning("%s", text)
    return _frame(times, columns)
