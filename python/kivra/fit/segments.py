"""Rests, pulses and independent segments of a measured run.

A row's current applies from its time to the next row's. A rest is a run
of rows whose current magnitude is at most the rest threshold; a pulse is a
short run of current between a rest before it and a rest after it long
enough to watch the voltage relax. Long rests split the run into segments
that start from a relaxed cell: each can be simulated on its own from the
state of charge and temperature it starts with, and the middle of a very
long rest, where the voltage no longer moves, is left out.
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import List, Tuple

import numpy as np

from .data import TestData


@dataclass(frozen=True)
class SplitRules:
    rest_fraction: float = 0.01      # rest: |I| <= this x the largest |I| (and >= 1 mA)
    max_pulse_s: float = 60.0        # longer runs of current move the SOC; they are no pulses
    min_relax_s: float = 5.0         # rest after a pulse needed to read its relaxation
    split_rest_s: float = 30.0       # rests at least this long separate segments
    lead_s: float = 1.0              # a segment starts this long before the current does
    keep_rest_s: float = 60.0        # of a long rest, the first this many seconds are fitted
    fast_s: float = 5.0              # every row this long after a change of current is fitted,
    slow_s: float = 1.0              # otherwise one row in each slow_s


@dataclass(frozen=True)
class Pulse:
    start: int          # first row with the pulse current
    end: int            # first row after it (at rest)
    relax_end: int      # first row after the rest that follows
    current_A: float    # mean current, positive on discharge

    @property
    def direction(self) -> str:
        return "discharge" if self.current_A > 0 else "charge"


@dataclass(frozen=True)
class Segment:
    start: int          # first row (at rest)
    stop: int           # one past the last row


def rest_threshold(data: TestData, rules: SplitRules) -> float:
    return max(1e-3, rules.rest_fraction * float(np.max(np.abs(data.current_A))))


def runs(moving: np.ndarray) -> List[Tuple[int, int, bool]]:
    """(first row, one past the last row, moving) of each run of equal rows."""
    edges = np.flatnonzero(np.diff(moving.astype(np.int8))) + 1
    bounds = np.concatenate(([0], edges, [len(moving)]))
    return [(int(a), int(b), bool(moving[a])) for a, b in zip(bounds[:-1], bounds[1:])]


def _span(data: TestData, a: int, b: int) -> float:
    """Seconds from row a to row b (the end of the data for b = len)."""
    t = data.time_s
    return float((t[b] if b < len(t) else t[-1]) - t[a])


def find_pulses(data: TestData, rules: SplitRules = SplitRules()) -> List[Pulse]:
    moving = np.abs(data.current_A) > rest_threshold(data, rules)
    pieces = runs(moving)
    pulses = []
    for k, (a, b, is_moving) in enumerate(pieces):
        if not is_moving or k == 0 or k + 1 >= len(pieces):
            continue
        current = data.current_A[a:b]
        if np.any(np.sign(current) != np.sign(current[0])):
            continue
        rest_after = pieces[k + 1]
        if (_span(data, a, b) <= rules.max_pulse_s
                and _span(data, rest_after[0], rest_after[1]) >= rules.min_relax_s
                and _span(data, *pieces[k - 1][:2]) >= rules.min_relax_s):
            pulses.append(Pulse(a, b, rest_after[1], float(np.mean(current))))
    return pulses


def _row_at_or_before(data: TestData, time_s: float, lo: int) -> int:
    return max(int(np.searchsorted(data.time_s, time_s, side="right")) - 1, lo)


def split(data: TestData, rules: SplitRules = SplitRules()) -> List[Segment]:
    """Segments covering every row worth fitting, split inside long rests."""
    moving = np.abs(data.current_A) > rest_threshold(data, rules)
    segments = []
    start = 0
    for a, b, is_moving in runs(moving):
        if is_moving or a == 0 or b >= len(moving) or _span(data, a, b) < rules.split_rest_s:
            continue
        t_a, t_b = data.time_s[a], data.time_s[b]
        next_start = _row_at_or_before(data, t_b - rules.lead_s, a)
        keep_until = min(t_a + rules.keep_rest_s, data.time_s[next_start])
        stop = max(int(np.searchsorted(data.time_s, keep_until, side="right")), a + 1)
        if next_start > start:
            segments.append(Segment(start, min(stop, next_start + 1)))
            start = next_start
    segments.append(Segment(start, len(moving)))
    return segments


def fitted_rows(data: TestData, segment: Segment, rules: SplitRules = SplitRules()) -> np.ndarray:
    """The rows of a segment its residuals are taken at (all but its first):
    every row for fast_s after a change of current, where the voltage moves
    fast, and one row per slow_s elsewhere."""
    rows = np.arange(segment.start + 1, segment.stop)
    t = data.time_s
    changes = np.flatnonzero(np.abs(np.diff(data.current_A[segment.start:segment.stop]))
                             > rest_threshold(data, rules)) + segment.start + 1
    last = np.searchsorted(changes, rows, side="right") - 1
    fast = np.zeros(len(rows), bool)
    has = last >= 0
    fast[has] = t[rows[has]] - t[changes[last[has]]] < rules.fast_s
    bins = np.floor((t[rows] - t[segment.start]) / rules.slow_s)
    first_in_bin = np.concatenate(([True], bins[1:] != bins[:-1]))
    return rows[(fast | first_in_bin) & data.measured[rows]]
