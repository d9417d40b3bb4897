"""kivra.fit.fit_cell: from measured pulse tests to a parameter set."""
from __future__ import annotations

import contextlib
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Sequence, Union

import numpy as np
import pandas as pd

from ..params import ParamsLike, ParameterSet, parameter_set
from ..variables import INPUTS
from . import engine
from .data import TestData, as_test_data, rms
from .extract import PulseReading, first_estimate
from .refine import Problem, Refinement, refine
from .segments import Pulse, SplitRules, find_pulses, fitted_rows, split
from .tables import GROUPS, Estimate, Template, choose_unknowns

#: Row spacing of the reference run that gives each row's SOC (ms).
REFERENCE_EVERY_MS = 100


@dataclass
class Comparison:
    """Measured against simulated voltage of one run, per cell."""
    name: str
    temperature_C: float
    time_s: np.ndarray
    measured_V: np.ndarray
    simulated_V: np.ndarray
    fitted: bool

    @property
    def error_V(self) -> np.ndarray:
        return self.simulated_V - self.measured_V

    @property
    def rmse_V(self) -> float:
        return rms(self.error_V)

    @property
    def max_error_V(self) -> float:
        return float(np.max(np.abs(self.error_V)))


@dataclass
class TestFit:
    data: TestData
    pulses: List[Pulse]
    readings: List[PulseReading]
    soc: np.ndarray
    refinement: Optional[Refinement] = None
    unknown_names: List[str] = field(default_factory=list)
    fitted_imp_soc: List[float] = field(default_factory=list)
    covered_ocv_soc: List[float] = field(default_factory=list)


@dataclass
class FitResult:
    params: ParameterSet          # the fitted set (validated by the package's loader)
    first: ParameterSet           # the set after direct extraction alone
    template: ParameterSet
    tests: List[TestFit]
    comparisons: List[Comparison]
    groups: List[str]
    seconds: float
    workers: int

    def write(self, path) -> None:
        self.params.write(path)

    def figures(self) -> pd.DataFrame:
        """RMSE and maximum error per run (mV per cell)."""
        return pd.DataFrame([{"run": c.name, "temperature_C": c.temperature_C,
                              "fitted": c.fitted, "rmse_mV": c.rmse_V * 1e3,
                              "max_error_mV": c.max_error_V * 1e3, "rows": len(c.time_s)}
                             for c in self.comparisons])

    def report(self, out_dir) -> str:
        from .report import write_report
        return write_report(self, out_dir)


def _pack_inputs(inputs: Dict[str, float]) -> Dict[str, float]:
    known = {v.name for v in INPUTS}
    for name in inputs:
        if name not in known:
            raise KeyError(f"unknown input {name!r}; the inputs are {', '.join(sorted(known))}")
    return dict(inputs)


def cell_of(inputs: Dict[str, float]) -> Dict[str, float]:
    defaults = {v.name: v.default for v in INPUTS}
    values = dict(defaults, **inputs)
    return {"volts_per_cell": values["n_series"] * values["volts_gain"],
            "n_parallel": values["n_parallel"]}


def compare(params: ParameterSet, data: TestData, inputs: Dict[str, float],
            fitted: bool) -> Comparison:
    """The whole run through the model, compared at every data row but the
    first (where the model reports its start value)."""
    rows = np.flatnonzero(data.measured)
    rows = rows[rows > 0]
    simulated = engine.voltage_at_rows(params, data, inputs)[rows]
    volts_per_cell = cell_of(inputs)["volts_per_cell"]
    return Comparison(data.name, data.temperature_C, data.time_s[rows],
                      data.voltage_V[rows] / volts_per_cell, simulated / volts_per_cell, fitted)


def _start_inputs(inputs: Dict[str, float], data: TestData, soc_init: float) -> Dict[str, float]:
    start = dict(inputs, soc_init=float(soc_init))
    start.setdefault("temp_init_C", float(data.ambient_C[0]))
    return start


@contextlib.contextmanager
def _runner(client, workers):
    if client is None:
        local = engine.LocalRunner(workers)
        try:
            yield local
        finally:
            local.close()
    else:
        from ..sweeps.cluster import sweep_client
        with sweep_client(None if client == "local" else client, workers=workers) as c:
            yield engine.DaskRunner(c)


def fit_cell(data: Sequence[Union[str, TestData, pd.DataFrame]],
             soc_init: Union[float, Sequence[float]], *, template: ParamsLike = None,
             groups: Optional[Sequence[str]] = None, inputs: Optional[Dict[str, float]] = None,
             holdout=None, holdout_soc_init: Optional[float] = None,
             discharge_positive: bool = True, client=None, workers: Optional[int] = None,
             rules: SplitRules = SplitRules(), max_evaluations: int = 30,
             tolerance: float = 1e-8, name: str = "fitted cell") -> FitResult:
    """Fits a cell's tables to measured runs (one per test temperature).

    data: CSV paths, TestData or DataFrames (see kivra.fit.data for the
    columns, units and sign). soc_init: the SOC at each run's first row (one
    value for all or one per run). template: the set whose breakpoints and
    other tables the fitted set keeps (None: the built-in cell). groups: the
    tables to fit, from "ocv", "rs_discharge", "rs_charge",
    "rc_long_discharge", "rc_long_charge", "rc_short_discharge",
    "rc_short_charge" (default: all the data's pulses reach). inputs: pack
    inputs of the tests (n_series, capacity_Ah, ...). holdout: a run that is
    not fitted, only compared (with holdout_soc_init). client: None runs in
    this process on `workers` threads; "local" starts a Dask LocalCluster of
    `workers` processes; an address or a Client runs there.
    """
    began = time.perf_counter()
    tests_data = sorted((as_test_data(d, discharge_positive) for d in data),
                        key=lambda d: d.temperature_C)
    if not tests_data:
        raise ValueError("no data to fit")
    socs = list(soc_init) if isinstance(soc_init, (list, tuple, np.ndarray)) else \
        [soc_init] * len(tests_data)
    if len(socs) != len(tests_data):
        raise ValueError(f"soc_init: expected 1 or {len(tests_data)} values, found {len(socs)}")
    temps = [d.temperature_C for d in tests_data]
    if len(set(np.round(temps, 6))) != len(temps):
        raise ValueError("two runs at the same temperature: give one run per temperature")
    inputs = _pack_inputs(inputs or {})
    cell = cell_of(inputs)
    template_set = parameter_set(template) or ParameterSet.builtin()
    tmpl = Template(template_set.to_dict())
    chosen = list(groups) if groups is not None else list(GROUPS)
    for g in chosen:
        if g not in GROUPS:
            raise ValueError(f"unknown table group {g!r}; expected one of {', '.join(GROUPS)}")

    estimate = tmpl.neutral(temps)
    tests: List[TestFit] = []
    starts = []
    for row, (d, s0) in enumerate(zip(tests_data, socs)):
        start = _start_inputs(inputs, d, s0)
        starts.append(start)
        reference = engine.run_whole(template_set, d, start,
                                     every_ms=REFERENCE_EVERY_MS)
        soc = np.interp(d.time_s, reference.index.to_numpy(), reference["ees_SOC"].to_numpy())
        pulses = find_pulses(d, rules)
        readings = first_estimate(d, row, soc, pulses, tmpl, estimate, cell, rules)
        tests.append(TestFit(d, pulses, readings, soc))
    directions = {p.direction for t in tests for p in t.pulses}
    chosen = [g for g in chosen if g == "ocv" or g.rsplit("_", 1)[1] in directions]

    def build(e: Estimate) -> dict:
        return tmpl.build(e, name, f"Fitted to {', '.join(t.data.name for t in tests)} "
                                   f"on the breakpoints of {template_set.name or 'the template'}")

    first = ParameterSet.from_dict(build(estimate))
    with _runner(client, workers) as runner:
        problems = []
        for row, t in enumerate(tests):
            reference = engine.run_whole(first, t.data, starts[row],
                                         every_ms=REFERENCE_EVERY_MS)
            ref_t = reference.index.to_numpy()
            segments = split(t.data, rules)
            runs, ranges = [], []
            for seg in segments:
                t0 = t.data.time_s[seg.start]
                runs.append(engine.make_segment_run(
                    t.data, seg, fitted_rows(t.data, seg, rules), starts[row], np.interp(t0, ref_t, reference["ees_SOC"]),
                    np.interp(t0, ref_t, reference["batt_temp_C"])))
                part = t.soc[seg.start:seg.stop]
                ranges.append((float(part.min()), float(part.max())))
            runner.share(row, runs)
            unknowns = choose_unknowns(tmpl, row, t.data.temperature_C, chosen,
                                       [r.soc for r in t.readings],
                                       (float(t.soc.min()), float(t.soc.max())))
            t.unknown_names = unknowns.names
            t.fitted_imp_soc = [float(tmpl.imp_soc[i]) for i in unknowns.imp_index]
            t.covered_ocv_soc = [float(tmpl.ocv_soc[i]) for i in unknowns.ocv_index]
            problems.append(Problem(tmpl, unknowns, estimate, runs, ranges,
                                    cell["volts_per_cell"], runner, row, build))
        with ThreadPoolExecutor(len(problems)) as pool:
            refinements = list(pool.map(
                lambda p: refine(p, max_evaluations, tolerance), problems))
    final = estimate.copy()
    for row, (t, r) in enumerate(zip(tests, refinements)):
        t.refinement = r
        for table in final.factors:
            final.factors[table][row] = r.estimate.factors[table][row]
        final.ocv_offset_V[row] = r.estimate.ocv_offset_V[row]
    fitted = ParameterSet.from_dict(build(final))
    comparisons = [compare(fitted, t.data, starts[row], True) for row, t in enumerate(tests)]
    if holdout is not None:
        if holdout_soc_init is None:
            raise ValueError("holdout_soc_init: the SOC at the held-out run's first row is needed")
        held = as_test_data(holdout, discharge_positive, name="held-out")
        comparisons.append(compare(fitted, held, _start_inputs(inputs, held, holdout_soc_init),
                                   False))
    workers_used = getattr(runner, "workers", 1)
    return FitResult(fitted, first, template_set, tests, comparisons, chosen,
                     time.perf_counter() - began, workers_used)
