"""kivra.sweep: many runs of the pack model on a Dask cluster."""
from __future__ import annotations

import math
import sys
import textwrap
import uuid
import warnings
from pathlib import Path
from typing import Callable, Dict, Mapping, Optional, Sequence, Union

import pandas as pd

from ..cycles import prepare_cycle, refuse_overridden, steps_for
from ..pack import SUMMARY_NAMES, CapacityWarning
from ..protocol import Protocol
from .cases import PARAMS_COLUMN, CasesLike, CyclesLike, case_labels, case_table, named_cycles
from .cluster import CONNECT_TIMEOUT_S, quiet_engine_logs, sweep_client, worker_count
from .script_guard import refuse_unguarded_start
from .work import Record, Shared, Task, run_chunk

#: Runs per task: at least four tasks per worker to balance the load, and
#: about STEPS_PER_TASK model steps (a second or two of work) so that the
#: last tasks leave little idle time; the scheduler's cost of some 10 ms a
#: task stays small against that.
CHUNKS_PER_WORKER = 4
STEPS_PER_TASK = 3_000_000
MAX_CHUNK = 256

STATUS_OK, STATUS_FAILED, STATUS_NOT_RUN = "ok", "failed", "not run"

MetricsLike = Union[None, Mapping[str, Callable], Sequence[Callable]]


class SweepInterrupted(KeyboardInterrupt):
    """Ctrl-C during a sweep: the outstanding runs were cancelled; `results`
    holds the table with the runs obtained (the others marked "not run")."""

    def __init__(self, results: pd.DataFrame):
        super().__init__("sweep interrupted")
        self.results = results


class SweepFailed(RuntimeError):
    """The sweep could not obtain every run or write its traces file: lost
    runs (the scheduler gone, workers that kept dying), a traces file that
    could not be written, any other error on the way. `results` holds the
    table with every run obtained (the others "not run"), `traces_kept`
    whether the traces file was written (with `complete` False when runs
    are missing). The error's text is one line saying what happened."""

    def __init__(self, reason: str, results: pd.DataFrame, traces_kept: bool):
        super().__init__(reason)
        self.results = results
        self.traces_kept = traces_kept


class RunsLost(RuntimeError):
    """Tasks the cluster did not deliver; their runs stay "not run"."""


def _user_metrics(metrics: MetricsLike) -> Dict[str, Callable]:
    if metrics is None:
        return {}
    if isinstance(metrics, Mapping):
        named = dict(metrics)
    else:
        named = {getattr(f, "__name__", f"metric{i}"): f for i, f in enumerate(metrics)}
    for name, f in named.items():
        if not callable(f):
            raise TypeError(f"metric {name!r} is not a function of the output DataFrame")
        if name in SUMMARY_NAMES:
            raise ValueError(f"metric {name!r} has the name of a built-in figure")
    return named


def _parameter_texts(table: pd.DataFrame) -> dict:
    """Each parameter-set file read once on the client: (text, None) or
    (None, the reason it cannot be used)."""
    from ..params import ParameterSet

    texts = {}
    if PARAMS_COLUMN not in table.columns:
        return texts
    for path in table[PARAMS_COLUMN].dropna().unique():
        try:
            texts[path] = (ParameterSet.load(path).to_json(), None)
        except (OSError, ValueError) as e:
            # The message names the file.
            texts[path] = (None, f"parameter set {e}")
    return texts


def chunk_size(runs: int, workers: int, steps_per_run: float) -> int:
    by_balance = math.ceil(runs / (workers * CHUNKS_PER_WORKER))
    by_work = math.ceil(STEPS_PER_TASK / max(steps_per_run, 1.0))
    return max(1, min(MAX_CHUNK, by_balance, by_work))


class Sweep:
    """One sweep: its tasks, the records as they come, the result table."""

    def __init__(self, cases: CasesLike, cycles: CyclesLike, metrics: MetricsLike = None,
                 every: int = 100, interp: str = "hold", duration: Optional[float] = None,
                 traces: bool = False, base: Optional[Path] = None):
        self.table = case_table(cases)
        self.cycles = named_cycles(cycles, base)
        self.labels = case_labels(self.table)
        axes = [c for c in self.table.columns if c != PARAMS_COLUMN]
        for name, frame in self.cycles.items():
            if not isinstance(frame, Protocol):
                refuse_overridden(axes, prepare_cycle(frame), "sweep axis", f"cycle {name!r}")
        import cloudpickle

        user = _user_metrics(metrics)
        self.shared = Shared(cycles=self.cycles, params=_parameter_texts(self.table),
                             metrics=cloudpickle.dumps(user) if user else b"",
                             metric_names=list(user), every=int(every), interp=interp,
                             duration=duration, traces=traces)
        names = list(self.cycles)
        self.tasks = [Task(i * len(names) + j, label["inputs"], label["params"], name)
                      for i, label in enumerate(self.labels) for j, name in enumerate(names)]
        self.records: Dict[int, Record] = {}
        self.lost: Dict[int, str] = {}  # task index -> why its run was not obtained

    def run(self, client, progress: Optional[Callable[[int, int], None]] = None,
            on_record: Optional[Callable[[Task, Record], None]] = None,
            chunk: Optional[int] = None) -> None:
        from distributed import as_completed

        size = chunk or chunk_size(len(self.tasks), worker_count(client), self.mean_steps())
        chunks = [self.tasks[i:i + size] for i in range(0, len(self.tasks), size)]
        [shared] = client.scatter([self.shared], broadcast=True, hash=False)
        token = uuid.uuid4().hex[:12]
        futures = [client.submit(run_chunk, c, shared, key=f"kivra-runs-{token}-{n}", pure=False)
                   for n, c in enumerate(chunks)]
        chunk_of = {future.key: c for future, c in zip(futures, chunks)}
        if progress:
            progress(0, len(self.tasks))
        try:
            for future in as_completed(futures):
                try:
                    records = future.result()
                except Exception as e:  # noqa: BLE001 - the runs stay "not run", with the cause
                    reason = _loss_reason(e, client)
                    self.lost.update((t.index, reason) for t in chunk_of[future.key])
                    continue
                for record in records:
                    self.records[record.index] = record
                    if on_record:
                        on_record(self.tasks[record.index], record)
                future.release()
                if progress:
                    progress(len(self.records), len(self.tasks))
        except BaseException:
            try:
                client.cancel(futures)
            except Exception:  # noqa: BLE001 - a client without its scheduler
                pass
            raise
        if self.lost:
            first = self.lost[min(self.lost)]
            raise RunsLost(f"{len(self.lost)} of {len(self.tasks)} runs were not obtained: "
                           f"{first}")

    def mean_steps(self) -> float:
        steps = {name: (_PROTOCOL_STEPS_GUESS if isinstance(frame, Protocol) else
                        steps_for(self.shared.duration, float(prepare_cycle(frame).times[-1])))
                 for name, frame in self.cycles.items()}
        return sum(steps[t.cycle] for t in self.tasks) / len(self.tasks)

    @property
    def complete(self) -> bool:
        return len(self.records) == len(self.tasks)

    def results(self) -> pd.DataFrame:
        """One row per case x cycle, ordered by case: the case's values, the
        run's figures, user metrics, wall time, status and error text."""
        rows = []
        for task in self.tasks:
            case = task.index // len(self.cycles)
            row = {"case": case, "cycle": task.cycle}
            row.update(self.table.iloc[case].to_dict())
            record = self.records.get(task.index)
            nan = float("nan")
            summary = record.summary if record else {}
            row.update({name: summary.get(name, nan) for name in SUMMARY_NAMES})
            user = record.user if record else {}
            row.update({name: user.get(name, nan) for name in self.shared.metric_names})
            row["wall_s"] = record.wall_s if record else nan
            row["status"] = (STATUS_NOT_RUN if record is None else
                             STATUS_FAILED if record.error else STATUS_OK)
            row["error"] = (record.error or "") if record else self.lost.get(task.index, "")
            row["warning"] = record.warning if record else ""
            rows.append(row)
        return pd.DataFrame(rows)


def _loss_reason(error: Exception, client) -> str:
    from concurrent.futures import CancelledError

    from distributed.scheduler import KilledWorker

    if isinstance(error, KilledWorker):
        return "the worker processes running them died again and again (Dask gave up)"
    if isinstance(error, CancelledError):
        if getattr(client, "status", "running") != "running":
            return "the connection to the Dask scheduler was lost"
        return ("cancelled on the cluster (every worker holding the sweep's data was lost, or "
                "another client cancelled it)")
    return f"{type(error).__name__}: {error}"


# A protocol's length is known only once it has run; for sizing the tasks it
# counts as an hour of model time.
_PROTOCOL_STEPS_GUESS = 3_600_000


def sweep(cases: CasesLike, cycles: CyclesLike, metrics: MetricsLike = None,
          traces: Union[None, str, Path] = None, client=None, *, every: int = 100,
          interp: str = "hold", duration: Optional[float] = None, workers: Optional[int] = None,
          progress: Union[bool, Callable[[int, int], None]] = False, dashboard: bool = False,
          timeout: float = CONNECT_TIMEOUT_S, chunk: Optional[int] = None,
          base: Optional[Path] = None) -> pd.DataFrame:
    """Runs every case on every cycle on a Dask cluster; one result row each.

    cases
        A grid, dict of lists (``{"capacity_Ah": [4, 5], "soc_init": [0.5,
        0.9]}``: the Cartesian product, the first key varying slowest), or
        a DataFrame with one row per case. Columns are model inputs and
        ``params``, a parameter-set path (None: the built-in cell).
    cycles
        One cycle or a list of them, or a dict name -> cycle. A cycle is a
        DataFrame (as Pack.run takes it), a CSV path (as kivra-host --cycle
        reads it), a profile name ("default", "hppc", "cc:RATE") or a
        kivra.Protocol (run with Pack.run_protocol; `duration` does not
        apply to it).
    metrics
        Extra figures: functions of a run's output DataFrame (kept every
        `every` steps), as a dict name -> function or a list (named after
        the functions).
    traces
        An HDF5 file to keep every run's outputs in, every `every` steps
        (kivra.sweeps.traces describes the layout).
    client
        None: an embedded LocalCluster of `workers` single-threaded worker
        processes (default one per CPU this process may use: its CPU
        affinity and cgroup quota), kept running for the next sweep of this
        process and closed at exit; a
        dask.distributed.Client; or a scheduler address "tcp://HOST:PORT"
        (ConnectionError when it cannot be reached within `timeout` s).
    every
        Row spacing, in steps, of the DataFrames the metrics get and of the
        traces (default 100).
    interp, duration
        As for Pack.run, for every run.
    workers, dashboard, timeout
        Worker processes of the embedded cluster (default: one per usable CPU),
        its dashboard (off unless asked), seconds to wait for a scheduler.
    progress
        True for a progress bar on standard error, or a function called
        with (runs done, runs in all).
    chunk, base
        Runs per Dask task (default: at least four tasks per worker, each
        of about 3 million model steps, at most 256 runs); the directory
        relative cycle paths start from.

    Returns a DataFrame ordered by case, then cycle: ``case``, ``cycle``,
    the case's columns, the figures of Pack.summary:
{summary}
    the user metrics, ``wall_s`` (seconds the run took on its worker),
    ``status`` ("ok", "failed" or "not run"), ``error`` (the reason a
    run failed or was not obtained, "" otherwise) and ``warning`` (the
    run's capacity warning, "" when it has none; one CapacityWarning for
    the sweep names the first). The
    figures are the same, bit for bit, whatever the cluster, the number of
    workers or the order in which runs finish. A case that fails (a bad
    parameter file, a failing metric) yields its error row; the others
    are unaffected. Ctrl-C cancels the outstanding runs and raises
    SweepInterrupted, whose `results` holds what was obtained. Runs the
    cluster cannot deliver (the scheduler lost, workers dying again and
    again), a traces file that cannot be written or any other error once
    the runs have started raise SweepFailed, whose `results` holds every
    run obtained and "not run" rows for the rest; the traces file then
    holds the finished runs (attribute `complete` False) or, when it could
    not be written, is absent. The embedded cluster, started from a script,
    needs the script's code that runs the sweep under
    ``if __name__ == "__main__":`` (its worker processes import the script
    again); without it this raises RuntimeError before anything starts.
    """
    refuse_unguarded_start(starts_cluster=client is None)
    plan = Sweep(cases, cycles, metrics, every=every, interp=interp, duration=duration,
                 traces=traces is not None, base=base)
    callback = progress if callable(progress) else None
    if progress is True:
        from .progress import ProgressBar
        callback = ProgressBar(sys.stderr)
    trace_file = None
    if traces is not None:
        from .traces import TraceFile
        trace_file = TraceFile(traces, every)  # an unwritable folder fails here, before any run

    def keep_trace(task, record):
        if trace_file is not None and record.trace is not None:
            trace_file.add(task.index // len(plan.cycles), task.cycle,
                           plan.labels[task.index // len(plan.cycles)], *record.trace)
            record.trace = None

    running = False
    failure: Optional[BaseException] = None
    try:
        with quiet_engine_logs(), sweep_client(client, workers, dashboard, timeout) as c:
            running = True
            plan.run(c, callback, keep_trace, chunk)
    except KeyboardInterrupt:
        if trace_file is not None:
            trace_file.close(complete=False)
        raise SweepInterrupted(plan.results()) from None
    except BaseException as e:
        if not running:  # no cluster to run on: nothing was obtained
            if trace_file is not None:
                trace_file.discard()
            raise
        failure = e
    trace_failure = None
    if trace_file is not None:
        trace_failure = trace_file.close(complete=failure is None and plan.complete)
    results = plan.results()
    _warn_capacity(results)
    if failure is None and trace_failure is None:
        return results
    reasons = []
    if failure is not None:
        reasons.append(str(failure) if isinstance(failure, (RunsLost, OSError))
                       else f"{type(failure).__name__}: {failure}")
    if trace_failure is not None:
        reasons.append(f"{traces}: {trace_failure}; the file was removed")
    raise SweepFailed("; ".join(reasons), results,
                      traces_kept=trace_file is not None and trace_failure is None) from failure


def _warn_capacity(results: pd.DataFrame) -> None:
    """One CapacityWarning for the whole sweep, naming the first case."""
    warned = results[results["warning"] != ""]
    if warned.empty:
        return
    first = warned.iloc[0]
    warnings.warn(f"{len(warned)} of {len(results)} runs have a capacity warning (column "
                  f"'warning'); case {first['case']}: {first['warning']}", CapacityWarning,
                  stacklevel=3)


sweep.__doc__ = sweep.__doc__.replace(
    "{summary}", textwrap.fill(", ".join(SUMMARY_NAMES) + ";", width=72, initial_indent="        ",
                               subsequent_indent="        "))
