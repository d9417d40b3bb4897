"""First estimates, read directly off the data pulse by pulse.

- Open-circuit voltage: the voltage at the end of each rest, against the
  SOC there.
- Series resistance: the voltage step when a pulse's current stops, over
  the current (for a charge pulse less the template's step between its
  charge and discharge open-circuit voltages).
- RC branches: two exponentials fitted to the relaxation after the pulse,
  v(t) = v_inf - a1 exp(-t/tau1) - a2 exp(-t/tau2): a = I R, and tau = R C
  of the tables the model reads at rest (the discharge tables at the
  smallest current).
Each reading becomes a factor on the template at the pulse's operating
point, placed on the SOC breakpoint nearest the pulse.
"""
from __future__ import annotations

import math
from collections import defaultdict
from dataclasses import dataclass
from typing import Dict, List, Sequence

import numpy as np
from scipy.optimize import least_squares

from .data import TestData
from .segments import Pulse, SplitRules, runs, rest_threshold
from .tables import Estimate, Template, pulse_breakpoints

RELAX_WINDOW_S = 30.0
REST_END_S = 1.0


@dataclass
class PulseReading:
    pulse: Pulse
    soc: float
    r0_ohm: float
    r_short_ohm: float
    r_long_ohm: float
    tau_short_s: float
    tau_long_s: float


def two_exponentials(u: np.ndarray, v: np.ndarray, tau_guess: Sequence[float]):
    """(v_inf, a1, tau1, a2, tau2) with tau1 <= tau2 of
    v = v_inf - a1 e^(-u/tau1) - a2 e^(-u/tau2), the best of several starts
    (the template's time constants and pairs a factor 8 apart over the window)."""
    span = max(float(u[-1]), 1e-3)
    lo_tau = max(float(np.min(np.diff(u))) / 4.0, 1e-4) if len(u) > 1 else 1e-4
    total = v[-1] - v[0]

    def model(p):
        return p[0] - p[1] * np.exp(-u / math.exp(p[2])) - p[3] * np.exp(-u / math.exp(p[4]))

    bounds = ([-np.inf, -np.inf, math.log(lo_tau), -np.inf, math.log(lo_tau)],
              [np.inf, np.inf, math.log(span), np.inf, math.log(span)])
    starts = [sorted(tau_guess)] + [[t, 8 * t] for t in np.geomspace(lo_tau * 20, span / 16, 4)]
    best = None
    for t1, t2 in starts:
        t1, t2 = (float(np.clip(t, lo_tau * 2, span / 2)) for t in (t1, t2))
        if t2 <= t1 * 1.2:
            t2 = min(t1 * 3, span / 2)
        start = [v[-1], total / 2, math.log(t1), total / 2, math.log(t2)]
        fit = least_squares(lambda p: model(p) - v, start, bounds=bounds, x_scale="jac")
        if best is None or fit.cost < best.cost:
            best = fit
    v_inf, a1, l1, a2, l2 = best.x
    pairs = sorted([(math.exp(l1), a1), (math.exp(l2), a2)])
    return v_inf, pairs[0][1], pairs[0][0], pairs[1][1], pairs[1][0]


def read_pulse(data: TestData, pulse: Pulse, soc: np.ndarray, template: Template,
               cell: Dict[str, float]) -> PulseReading:
    t, v = data.time_s, data.voltage_V / cell["volts_per_cell"]
    current = pulse.current_A / cell["n_parallel"]
    temp = data.temperature_C
    soc_p = float(np.mean(soc[pulse.start:pulse.end]))
    t_stop = t[pulse.end]
    # The first rest row may still show the loaded voltage (the model reports
    # each step's voltage one step late): the relaxation is read after it.
    relax = np.arange(pulse.end + 1, pulse.relax_end)
    relax = relax[t[relax] - t_stop <= RELAX_WINDOW_S]
    tau_guess = [template.impedance_at("r_short_discharge_ohm", temp, soc_p, 0.0)
                 * template.impedance_at("c_short_discharge_F", temp, soc_p, 0.0),
                 template.impedance_at("r_long_discharge_ohm", temp, soc_p, 0.0)
                 * template.impedance_at("c_long_discharge_F", temp, soc_p, 0.0)]
    v_inf, a_short, tau_short, a_long, tau_long = two_exponentials(
        t[relax] - t_stop, v[relax], tau_guess)
    at_stop = v_inf - a_short - a_long
    loaded = v[pulse.end - 1]
    step = at_stop - loaded
    if current < 0:
        hysteresis = float(template.ocv_at(temp, [soc_p], charge=True)[0]
                           - template.ocv_at(temp, [soc_p])[0])
        step += hysteresis
    duration = t[pulse.end] - t[pulse.start]

    def resistance(a, tau):
        return a / (current * (1.0 - math.exp(-duration / tau)))

    return PulseReading(pulse, soc_p, step / current, resistance(a_short, tau_short),
                        resistance(a_long, tau_long), tau_short, tau_long)


def rest_ends(data: TestData, soc: np.ndarray, rules: SplitRules):
    """(SOC, voltage) at the end of every rest of at least min_relax_s."""
    moving = np.abs(data.current_A) > rest_threshold(data, rules)
    t = data.time_s
    points = []
    for a, b, is_moving in runs(moving):
        if is_moving:
            continue
        end_t = t[b] if b < len(t) else t[-1]
        if end_t - t[a] < rules.min_relax_s:
            continue
        rows = np.arange(a + 1, b)
        rows = rows[t[rows] >= end_t - REST_END_S]
        if len(rows):
            points.append((float(np.mean(soc[rows])), float(np.median(data.voltage_V[rows]))))
    return points


def first_estimate(data: TestData, row: int, soc: np.ndarray, pulses: List[Pulse],
                   template: Template, estimate: Estimate, cell: Dict[str, float],
                   rules: SplitRules) -> List[PulseReading]:
    """Sets `estimate`'s row for this test from its pulses and rests; returns
    the readings of the pulses."""
    temp = data.temperature_C
    readings = [read_pulse(data, p, soc, template, cell) for p in pulses]
    factors = defaultdict(lambda: defaultdict(list))   # table -> soc index -> factors

    placed = pulse_breakpoints(template, [r.soc for r in readings])

    def add(table, k, value_at_pulse, rest_value=None):
        reading, index = readings[k], placed[k]
        current = reading.pulse.current_A / cell["n_parallel"]
        at = rest_value if rest_value is not None else current
        reference = template.impedance_at(table, temp, reading.soc, at)
        if np.isfinite(value_at_pulse) and value_at_pulse > 0 and reference > 0:
            factors[table][index].append(value_at_pulse / reference)

    for k, r in enumerate(readings):
        side = r.pulse.direction
        add(f"rs_{side}_ohm", k, r.r0_ohm)
        add(f"r_short_{side}_ohm", k, r.r_short_ohm)
        add(f"r_long_{side}_ohm", k, r.r_long_ohm)
    # Time constants at rest belong to the discharge tables at rest.
    for k, r in enumerate(readings):
        index = placed[k]
        for branch, tau in (("short", r.tau_short_s), ("long", r.tau_long_s)):
            f_r = factors[f"r_{branch}_discharge_ohm"].get(index)
            f_r = float(np.exp(np.mean(np.log(f_r)))) if f_r else 1.0
            r_rest = f_r * template.impedance_at(f"r_{branch}_discharge_ohm", temp, r.soc, 0.0)
            add(f"c_{branch}_discharge_F", k, tau / r_rest, rest_value=0.0)
    for table in list(factors):
        if table.startswith("c_") and table.endswith("discharge_F"):
            factors[table.replace("discharge", "charge")] = factors[table]
    for table, by_index in factors.items():
        fitted = sorted(by_index)
        values = [float(np.exp(np.mean(np.log(by_index[i])))) for i in fitted]
        estimate.factors[table][row] = np.interp(template.imp_soc,
                                                 template.imp_soc[fitted], values)
    points = rest_ends(data, soc, rules)
    if points:
        socs, volts = map(np.array, zip(*sorted(points)))
        offsets = volts / cell["volts_per_cell"] - template.ocv_at(temp, socs)
        estimate.ocv_offset_V[row] = np.interp(template.ocv_soc, socs, offsets)
    return readings
