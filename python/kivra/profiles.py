"""The drive cycles built into the library, the same as kivra-host's
``--profile`` ones, as DataFrames that Pack.run takes."""
from __future__ import annotations

import numpy as np
import pandas as pd

from . import _kivra
from .variables import TIME_COLUMN


def _profile(name: str) -> pd.DataFrame:
    times, columns, end_time, presets = _kivra.profile(name)
    frame = pd.DataFrame({TIME_COLUMN: np.asarray(times, dtype=float)})
    for column, values in columns:
        frame[column] = np.asarray(values, dtype=float)
    # Inputs the profile fixes for the whole run become constant columns; the
    # end of the run becomes a closing row carrying the last values on.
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
    return _profile("default")


def hppc() -> pd.DataFrame:
    """Hybrid pulse power characterisation from 90 % to 10 % SOC: at each
    level a 10 s discharge pulse of 44 A, 40 s rest, a 10 s charge pulse of
    33 A, 40 s rest, then a 1 C discharge and 600 s rest. Columns time_s,
    current1_A and soc_init (0.9)."""
    return _profile("hppc")


def constant(current_A: float, duration_s: float = 1372.0) -> pd.DataFrame:
    """A constant current in A (positive discharges, negative charges) for
    `duration_s` seconds."""
    frame = _profile(f"cc:{float(current_A)!r}")
    frame[TIME_COLUMN] = [0.0, float(duration_s)]
    return frame
