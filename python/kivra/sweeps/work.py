"""What a worker does: runs a chunk of case x cycle runs, each a fresh Pack.

A chunk is a pure function of its arguments, so Dask may run it anywhere,
again after a worker died, in any order: the records are the same.
"""
from __future__ import annotations

import pickle
import time
import traceback
import warnings
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Tuple

import numpy as np

from ..pack import CapacityWarning, Pack
from ..params import ParameterSet
from ..protocol import Protocol
from ..variables import OUTPUT_NAMES


@dataclass
class Task:
    index: int                 # position in the result table
    inputs: Dict[str, float]   # the case's inputs
    params: Optional[str]      # key of the case's parameter set in Shared.params
    cycle: str                 # name of the cycle


@dataclass
class Shared:
    """Sent to every worker once."""
    cycles: Dict[str, object]                      # name -> cycle (DataFrame)
    params: Dict[str, Tuple[Optional[str], Optional[str]]]  # path -> (JSON text, error)
    # User metrics of the outputs, name -> function, pickled with cloudpickle
    # so that functions from files the workers do not have travel by value.
    metrics: bytes = b""
    metric_names: List[str] = field(default_factory=list)
    every: int = 100
    interp: str = "hold"
    duration: Optional[float] = None
    traces: bool = False


@dataclass
class Record:
    index: int
    summary: Dict[str, float]
    user: Dict[str, object]
    wall_s: float
    error: Optional[str] = None
    trace: Optional[Tuple[np.ndarray, np.ndarray]] = None  # kept times, outputs (rows x 13)
    warning: str = ""          # the run's capacity warnings, one a line


class CaseError(ValueError):
    """A case that cannot run; its text is the whole error."""


def _parameter_set(shared: Shared, key: Optional[str], cache: dict):
    if key is None:
        return None
    if key not in cache:
        text, error = shared.params[key]
        if error is not None:
            raise CaseError(error)
        cache[key] = ParameterSet.from_json(text, source=key)
    return cache[key]


def _metrics(shared: Shared, cache: dict) -> Dict[str, Callable]:
    if "metrics" not in cache:
        cache["metrics"] = pickle.loads(shared.metrics) if shared.metrics else {}
    return cache["metrics"]


def run_one(task: Task, shared: Shared, cache: dict) -> Record:
    """One run; whatever fails becomes the record's error text, a capacity
    warning its warning text."""
    start = time.perf_counter()
    pack = None
    try:
        metrics = _metrics(shared, cache)
        pack = Pack(_parameter_set(shared, task.params, cache), **task.inputs)
        keep_outputs = shared.traces or bool(metrics)
        cycle = shared.cycles[task.cycle]
        every = shared.every if keep_outputs else _ONE_ROW
        if isinstance(cycle, Protocol):
            if shared.duration is not None:
                raise ValueError("duration does not apply to a protocol: its steps give their "
                                 "lengths")
            frame = pack.run_protocol(cycle, interp=shared.interp, every=every)
        else:
            frame = pack.run(cycle, interp=shared.interp, every=every, duration=shared.duration)
        summary = pack.summary
        user = {name: metric(frame) for name, metric in metrics.items()}
        trace = ((frame.index.to_numpy(), frame[list(OUTPUT_NAMES)].to_numpy())
                 if shared.traces else None)
        return Record(task.index, summary, user, time.perf_counter() - start, trace=trace,
                      warning="\n".join(pack._warned))
    except Exception as e:  # noqa: BLE001 - a failing case is a row, not the sweep's end
        text = str(e) if isinstance(e, CaseError) else f"{type(e).__name__}: {e}"
        if not isinstance(e, (ValueError, KeyError, TypeError, OSError)):
            text += "\n" + traceback.format_exc(limit=4)
        return Record(task.index, {}, {}, time.perf_counter() - start, error=text,
                      warning="\n".join(pack._warned) if pack is not None else "")


# Without traces or user metrics, no outputs are needed: keep one row.
_ONE_ROW = 2**62


def run_chunk(tasks: List[Task], shared: Shared) -> List[Record]:
    # The runs' capacity warnings go to their records (and one warning of the
    # sweep), not to the workers' standard error: those issued from here.
    warnings.filterwarnings("ignore", category=CapacityWarning, module=r"kivra\.sweeps\.work$")
    cache: dict = {}
    return [run_one(task, shared, cache) for task in tasks]
