"""The tables a fit changes, and how a vector of unknowns maps onto them.

The fitted set keeps the template's breakpoints. Each impedance table is the
template's table times a factor per SOC breakpoint and test temperature, so
the template's dependence on current is kept; factors are fitted at the SOC
breakpoints next to a pulse and interpolated in SOC between them (held
beyond the outermost). Between and beyond the test temperatures the factors
are interpolated in temperature (held beyond). The open-circuit voltage
(both directions) is the template's plus an offset per SOC breakpoint; at
the breakpoints the data covers the discharge voltage is fitted directly,
increasing in SOC, and the charge voltage keeps the template's distance
above it. Uncovered breakpoints keep the nearest fitted offset.
"""
from __future__ import annotations

import copy
from dataclasses import dataclass, field
from typing import Dict, List, Sequence, Tuple

import numpy as np

#: Impedance tables by the group that fits them.
IMPEDANCE_GROUPS = {
    "rs_discharge": ("rs_discharge_ohm",),
    "rs_charge": ("rs_charge_ohm",),
    "rc_long_discharge": ("r_long_discharge_ohm", "c_long_discharge_F"),
    "rc_long_charge": ("r_long_charge_ohm", "c_long_charge_F"),
    "rc_short_discharge": ("r_short_discharge_ohm", "c_short_discharge_F"),
    "rc_short_charge": ("r_short_charge_ohm", "c_short_charge_F"),
}
GROUPS = ("ocv",) + tuple(IMPEDANCE_GROUPS)
#: Smallest rise of the fitted open-circuit voltage from one breakpoint to the next (V).
MIN_OCV_RISE_V = 1e-6
FACTOR_BOUNDS = (1e-3, 1e3)


def _support_hits(breakpoints: np.ndarray, lo: float, hi: float, margin: float = 0.01):
    """Indices of breakpoints whose interpolation weight is above `margin` of
    their interval somewhere in [lo, hi] (the outermost reach to infinity,
    as clipping and extrapolation carry them there)."""
    hits = []
    n = len(breakpoints)
    for i, b in enumerate(breakpoints):
        left = -np.inf if i == 0 else breakpoints[i - 1] + margin * (b - breakpoints[i - 1])
        right = np.inf if i == n - 1 else breakpoints[i + 1] - margin * (breakpoints[i + 1] - b)
        if hi > left and lo < right:
            hits.append(i)
    return hits


def nearest_index(breakpoints: Sequence[float], value: float) -> int:
    return int(np.argmin(np.abs(np.asarray(breakpoints) - value)))


@dataclass
class Estimate:
    """Factors and offsets for every test temperature (rows in temperature order)."""
    temperatures_C: List[float]
    factors: Dict[str, np.ndarray]   # table -> [temperature][impedance soc]
    ocv_offset_V: np.ndarray         # [temperature][ocv soc]

    def copy(self) -> "Estimate":
        return Estimate(list(self.temperatures_C), {k: v.copy() for k, v in self.factors.items()},
                        self.ocv_offset_V.copy())


class Template:
    """The template set in the file layout, with its tables as arrays."""

    def __init__(self, layout: dict):
        self.layout = copy.deepcopy(layout)
        imp = layout["impedance"]
        self.imp_soc = np.array(imp["soc"], dtype=float)
        self.imp_temp = np.array(imp["temperature_C"], dtype=float)
        self.imp_current = np.array(imp["current_A"], dtype=float)
        self.impedance = {name: np.array(imp[name], dtype=float)
                          for group in IMPEDANCE_GROUPS.values() for name in group}
        ocv = layout["ocv"]
        self.ocv_soc = np.array(ocv["soc"], dtype=float)
        self.ocv_temp = np.array(ocv["temperature_C"], dtype=float)
        self.ocv_discharge = np.array(ocv["discharge_V"], dtype=float)
        self.ocv_charge = np.array(ocv["charge_V"], dtype=float)

    # Readings of the template's tables, for the first estimates only.
    def impedance_at(self, table: str, temp_C: float, soc: float, current_A: float) -> float:
        """A table at a branch current (positive on discharge), as the model
        reads it: the discharge tables at minus the current, the charge
        tables at the current, each coordinate clipped."""
        coordinate = -abs(current_A)
        grid = self.impedance[table]
        by_temp = [np.interp(soc, self.imp_soc, [np.interp(coordinate, self.imp_current, row)
                                                for row in layer]) for layer in grid]
        return float(np.interp(temp_C, self.imp_temp, by_temp))

    def ocv_at(self, temp_C: float, soc: np.ndarray, charge: bool = False) -> np.ndarray:
        table = self.ocv_charge if charge else self.ocv_discharge
        column = np.array([np.interp(temp_C, self.ocv_temp, row) for row in table])
        return _interp_extrap(np.asarray(soc, dtype=float), self.ocv_soc, column)

    def ocv_column(self, temp_C: float) -> np.ndarray:
        return np.array([np.interp(temp_C, self.ocv_temp, row) for row in self.ocv_discharge])

    def neutral(self, temperatures_C: Sequence[float]) -> Estimate:
        n = len(temperatures_C)
        return Estimate(list(temperatures_C),
                        {name: np.ones((n, len(self.imp_soc))) for name in self.impedance},
                        np.zeros((n, len(self.ocv_soc))))

    def build(self, estimate: Estimate, name: str, description: str) -> dict:
        """The parameter set (file layout) an estimate stands for."""
        layout = copy.deepcopy(self.layout)
        temps = np.asarray(estimate.temperatures_C, dtype=float)
        for table, values in self.impedance.items():
            f = estimate.factors[table]
            out = np.empty_like(values)
            for k, t in enumerate(self.imp_temp):
                row = np.array([np.interp(t, temps, f[:, i]) for i in range(len(self.imp_soc))])
                out[k] = values[k] * row[:, None]
            layout["impedance"][table] = out.tolist()
        offsets = np.array([[np.interp(t, temps, estimate.ocv_offset_V[:, i])
                             for t in self.ocv_temp] for i in range(len(self.ocv_soc))])
        layout["ocv"]["discharge_V"] = (self.ocv_discharge + offsets).tolist()
        layout["ocv"]["charge_V"] = (self.ocv_charge + offsets).tolist()
        layout["name"] = name
        layout["description"] = description
        return layout


def _interp_extrap(x: np.ndarray, xp: np.ndarray, fp: np.ndarray) -> np.ndarray:
    y = np.interp(x, xp, fp)
    lo, hi = x < xp[0], x > xp[-1]
    y[lo] = fp[0] + (x[lo] - xp[0]) * (fp[1] - fp[0]) / (xp[1] - xp[0])
    y[hi] = fp[-1] + (x[hi] - xp[-1]) * (fp[-1] - fp[-2]) / (xp[-1] - xp[-2])
    return y


@dataclass
class Unknowns:
    """The unknowns of one test temperature's fit: factors of the chosen
    impedance tables at the fitted SOC breakpoints, then the open-circuit
    voltage at the first covered breakpoint and its rises to the next ones."""
    template: Template
    row: int                         # the temperature's row in the Estimate
    temp_C: float                    # the test temperature
    tables: List[str]                # impedance tables fitted
    imp_index: List[int]             # fitted impedance SOC breakpoints
    ocv_index: List[int]             # covered OCV SOC breakpoints (contiguous), or []
    names: List[str] = field(default_factory=list)

    def __post_init__(self):
        soc = self.template.imp_soc
        self.names = [f"{t}@soc={soc[i]:g}" for t in self.tables for i in self.imp_index]
        if self.ocv_index:
            osoc = self.template.ocv_soc
            self.names += [f"ocv@soc={osoc[self.ocv_index[0]]:g}"]
            self.names += [f"ocv_rise@soc={osoc[i]:g}" for i in self.ocv_index[1:]]

    @property
    def size(self) -> int:
        return len(self.names)

    def bounds(self) -> Tuple[np.ndarray, np.ndarray]:
        n_f = len(self.tables) * len(self.imp_index)
        lo = np.full(self.size, FACTOR_BOUNDS[0])
        hi = np.full(self.size, FACTOR_BOUNDS[1])
        if self.ocv_index:
            lo[n_f], hi[n_f] = 0.0, 10.0
            lo[n_f + 1:], hi[n_f + 1:] = MIN_OCV_RISE_V, 10.0
        return lo, hi

    def read(self, estimate: Estimate) -> np.ndarray:
        x = [estimate.factors[t][self.row, i] for t in self.tables for i in self.imp_index]
        if self.ocv_index:
            v = self._ocv_base() + estimate.ocv_offset_V[self.row]
            covered = v[self.ocv_index]
            rises = np.maximum(np.diff(covered), MIN_OCV_RISE_V)
            x += [covered[0], *rises]
        lo, hi = self.bounds()
        return np.clip(np.array(x, dtype=float), lo, hi)

    def write(self, x: np.ndarray, estimate: Estimate) -> Estimate:
        """A copy of `estimate` with this temperature's row set from x."""
        out = estimate.copy()
        n_i = len(self.imp_index)
        fitted_soc = self.template.imp_soc[self.imp_index]
        for k, table in enumerate(self.tables):
            values = np.asarray(x[k * n_i:(k + 1) * n_i])
            out.factors[table][self.row] = np.interp(self.template.imp_soc, fitted_soc, values)
        if self.ocv_index:
            n_f = len(self.tables) * n_i
            covered = np.cumsum(x[n_f:])
            base = self._ocv_base()
            offsets = covered - base[self.ocv_index]
            index = np.arange(len(base))
            nearest = np.clip(index, self.ocv_index[0], self.ocv_index[-1]) - self.ocv_index[0]
            out.ocv_offset_V[self.row] = offsets[nearest]
        return out

    def _ocv_base(self) -> np.ndarray:
        return self.template.ocv_column(self.temp_C)


def pulse_breakpoints(template: "Template", socs: Sequence[float]) -> List[int]:
    """For each pulse, the impedance SOC breakpoint its level is fitted on:
    pulses within half a breakpoint spacing of the first of a group (taken
    from the highest SOC down) form a level, placed at the breakpoint
    nearest its mean SOC."""
    grid = template.imp_soc
    half = float(np.min(np.diff(grid))) / 2 if len(grid) > 1 else np.inf
    order = np.argsort(socs)[::-1]
    result = [0] * len(socs)
    group: List[int] = []

    def place():
        level = float(np.clip(np.mean([socs[k] for k in group]), grid[0], grid[-1]))
        for k in group:
            result[k] = nearest_index(grid, level)

    for k in order:
        if group and socs[group[0]] - socs[k] > half:
            place()
            group = []
        group.append(int(k))
    if group:
        place()
    return result


def choose_unknowns(template: Template, row: int, temp_C: float, groups: Sequence[str],
                    pulse_socs: Sequence[float], soc_range: Tuple[float, float]) -> Unknowns:
    tables = [name for g in groups if g != "ocv" for name in IMPEDANCE_GROUPS[g]]
    imp_index = sorted(set(pulse_breakpoints(template, list(pulse_socs))))
    if not imp_index:
        tables = []
    ocv_index = _support_hits(template.ocv_soc, *soc_range) if "ocv" in groups else []
    if ocv_index:
        ocv_index = list(range(ocv_index[0], ocv_index[-1] + 1))
    return Unknowns(template, row, float(temp_C), tables, imp_index, ocv_index)


def probes(unknowns: Unknowns) -> np.ndarray:
    """Directions (columns) in the unknowns whose effect on the tables is
    local in SOC: each impedance factor alone, and each covered open-circuit
    voltage alone (raising one breakpoint: its rise up, the next rise down)."""
    directions = np.eye(unknowns.size)
    n_f = len(unknowns.tables) * len(unknowns.imp_index)
    for k in range(n_f, unknowns.size - 1):
        directions[k + 1, k] = -1.0
    return directions


def affected_soc_ranges(unknowns: Unknowns, estimate: Estimate, x: np.ndarray,
                        directions: np.ndarray):
    """For each direction, the SOC interval where a step along it changes a
    table (where the changed breakpoints have interpolation weight)."""
    base = unknowns.write(x, estimate)
    ranges = []
    for j in range(directions.shape[1]):
        other = unknowns.write(x + 1e-3 * directions[:, j], estimate)
        soc_hit = np.zeros(len(unknowns.template.imp_soc), bool)
        for table in unknowns.tables:
            soc_hit |= other.factors[table][unknowns.row] != base.factors[table][unknowns.row]
        ocv_hit = other.ocv_offset_V[unknowns.row] != base.ocv_offset_V[unknowns.row]
        ranges.append((_reach(unknowns.template.imp_soc, soc_hit),
                       _reach(unknowns.template.ocv_soc, ocv_hit)))
    return ranges


def _reach(breakpoints: np.ndarray, hit: np.ndarray):
    """The SOC interval touched by the breakpoints marked in `hit` (None if none)."""
    idx = np.flatnonzero(hit)
    if len(idx) == 0:
        return None
    lo = -np.inf if idx[0] == 0 else breakpoints[idx[0] - 1]
    hi = np.inf if idx[-1] == len(breakpoints) - 1 else breakpoints[idx[-1] + 1]
    return (lo, hi)
