"""Second stage: least squares on the whole measured run with the model in
the loop. Each residual is a simulated minus a measured cell voltage at a
data row; the runs go through the package's Pack.run, segment by segment.
The Jacobian is taken by forward differences, re-running only the segments
whose SOC range reaches the tables an unknown changes."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Callable, List, Sequence

import numpy as np
from scipy.optimize import least_squares

from ..params import ParameterSet
from .engine import SegmentRun
from .tables import Estimate, Template, Unknowns, affected_soc_ranges, probes

RELATIVE_STEP = 1e-6
OCV_STEP_V = 1e-6


@dataclass
class Refinement:
    estimate: Estimate
    x: np.ndarray
    rmse_V: float            # per cell, over the fitted rows
    evaluations: int
    status: str


def _touches(reach, lo: float, hi: float) -> bool:
    return reach is not None and hi >= reach[0] and lo <= reach[1]


class Problem:
    """One test temperature's residuals and Jacobian."""

    def __init__(self, template: Template, unknowns: Unknowns, estimate: Estimate,
                 runs: Sequence[SegmentRun], soc_ranges: Sequence[tuple], volts_per_cell: float,
                 runner, key: int, build: Callable[[Estimate], dict]):
        self.template, self.unknowns, self.base = template, unknowns, estimate
        self.runs, self.runner, self.key, self.build = runs, runner, key, build
        self.scale = 1.0 / volts_per_cell
        self.measured = [r.measured_V for r in runs]
        self.offsets = np.cumsum([0] + [len(m) for m in self.measured])
        x0 = unknowns.read(estimate)
        self.directions = probes(unknowns)
        self.to_unknowns = np.linalg.inv(self.directions)
        self.depends = []
        for imp_reach, ocv_reach in affected_soc_ranges(unknowns, estimate, x0,
                                                         self.directions):
            self.depends.append([s for s, (lo, hi) in enumerate(soc_ranges)
                                 if _touches(imp_reach, lo, hi) or _touches(ocv_reach, lo, hi)])
        self.evaluations = 0
        self._last = (None, None)

    def params_json(self, x: np.ndarray) -> str:
        layout = self.build(self.unknowns.write(x, self.base))
        return ParameterSet.from_dict(layout).to_json()

    def _residuals(self, voltages: List[np.ndarray], which: Sequence[int]) -> List[np.ndarray]:
        return [(v - self.measured[s]) * self.scale for v, s in zip(voltages, which)]

    def residuals(self, x: np.ndarray) -> np.ndarray:
        text = self.params_json(x)
        chunks = [list(c) for c in np.array_split(np.arange(len(self.runs)),
                                                  min(self.runner.workers, len(self.runs)))]
        voltages = [v for part in self.runner.map(self.key, [(text, c) for c in chunks])
                    for v in part]
        self.evaluations += 1
        r = np.concatenate(self._residuals(voltages, range(len(self.runs))))
        self._last = (x.copy(), r)
        return r

    def jacobian(self, x: np.ndarray) -> np.ndarray:
        if self._last[0] is None or not np.array_equal(self._last[0], x):
            self.residuals(x)
        r0 = self._last[1]
        lo, hi = self.unknowns.bounds()
        n_f = len(self.unknowns.tables) * len(self.unknowns.imp_index)
        steps = np.full(len(x), OCV_STEP_V)
        steps[:n_f] = RELATIVE_STEP * np.maximum(np.abs(x[:n_f]), 1e-2)
        jobs = []
        for j, which in enumerate(self.depends):
            direction = self.directions[:, j]
            if np.any(x + steps[j] * direction > hi):
                steps[j] = -steps[j]
            jobs.append((self.params_json(x + steps[j] * direction), which))
        results = self.runner.map(self.key, [job for job in jobs if job[1]])
        J = np.zeros((len(r0), len(x)))
        done = iter(results)
        for j, (_, which) in enumerate(jobs):
            if not which:
                continue
            for s, r in zip(which, self._residuals(next(done), which)):
                a, b = self.offsets[s], self.offsets[s + 1]
                J[a:b, j] = (r - r0[a:b]) / steps[j]
        return J @ self.to_unknowns


def refine(problem: Problem, max_evaluations: int = 30, tolerance: float = 1e-8) -> Refinement:
    x0 = problem.unknowns.read(problem.base)
    if problem.unknowns.size == 0:
        r = problem.residuals(x0)
        return Refinement(problem.base, x0, float(np.sqrt(np.mean(r * r))), 1, "nothing to fit")
    lo, hi = problem.unknowns.bounds()
    result = least_squares(problem.residuals, x0, jac=problem.jacobian, bounds=(lo, hi),
                           method="trf", x_scale="jac", ftol=tolerance, xtol=tolerance,
                           gtol=tolerance, max_nfev=max_evaluations)
    r = result.fun
    return Refinement(problem.unknowns.write(result.x, problem.base), result.x,
                      float(np.sqrt(np.mean(r * r))), problem.evaluations, result.message)
