"""kivra-sweep: a sweep described by a JSON file, run on Dask.

usage: kivra-sweep SWEEP.json --out DIR [--scheduler tcp://HOST:PORT] [--workers N]
                   [--timeout S] [--quiet | --progress]

The sweep file:
  {
    "grid":   {"capacity_Ah": [4.0, 5.0], "ambient_temp_C": [0, 25, 40]},
              (or "cases": "cases.csv" or a list of {input: value} objects)
    "cycles": ["default", "trips/monday.csv"]   (or {"name": source, ...}),
    "metrics": {"peak_A": "my_metrics.py:peak_current"},   optional
    "every": 100, "interp": "hold", "duration": null,        optional
    "traces": true,                                          optional
    "plot": {"figures": ["soc_end", "temp_max_C"], "inputs": ["capacity_Ah"]}
  }
Paths are relative to the sweep file. Writes DIR/results.csv, DIR/sweep.png
and, with traces, DIR/traces.h5; prints a summary. Ctrl-C cancels the
outstanding runs, writes what was obtained (the rest marked "not run") and
exits with 130. Runs lost on the cluster (the scheduler gone, workers dying
again and again), a traces file that cannot be written or any other error
once the runs have started: results.csv holds every run obtained and "not
run" rows for the rest, one line says what happened, exit status 1. Exits
with 1 too when any run failed (the summary gives each cause) or the
scheduler could not be reached, 2 for a bad sweep file or an out directory
that cannot be created or written (found before any run).
"""
from __future__ import annotations

import argparse
import importlib
import importlib.util
import json
import os
import signal
import sys
import time
import traceback
import warnings
from pathlib import Path

import pandas as pd

from .. import files
from .cases import PARAMS_COLUMN
from .cluster import CONNECT_TIMEOUT_S, usable_cpus
from .nesting import MAX_NESTING, first_too_deep
from .plot import DEFAULT_FIGURES, plot_sweep, swept_inputs
from .runner import (STATUS_FAILED, STATUS_NOT_RUN, STATUS_OK, RunsLost, SweepFailed,
                     SweepInterrupted, sweep)

EXIT_OK, EXIT_FAILURE, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130
KNOWN_KEYS = {"grid", "cases", "cycles", "metrics", "every", "interp", "duration", "traces",
              "plot"}


class UsageError(Exception):
    pass


def _load_function(plan: str, base: Path):
    """'module:function' or 'file.py:function' (relative to the sweep file)."""
    target, sep, name = plan.rpartition(":")
    if not sep or not target or not name:
        raise UsageError(f"metric {plan!r}: expected 'module:function' or 'file.py:function'")
    if target.endswith(".py"):
        path = Path(target) if Path(target).is_absolute() else base / target
        module_name = f"kivra_sweep_metrics_{path.stem}"
        loader = importlib.util.spec_from_file_location(module_name, path)
        if loader is None or not path.is_file():
            raise UsageError(f"metric {plan!r}: no file {path}")
        module = importlib.util.module_from_spec(loader)
        loader.loader.exec_module(module)
        sys.modules[module_name] = module
        # Workers elsewhere do not have the file: send the functions by value.
        import cloudpickle
        cloudpickle.register_pickle_by_value(module)
    else:
        module = importlib.import_module(target)
    function = getattr(module, name, None)
    if not callable(function):
        raise UsageError(f"metric {plan!r}: {name} is not a function of {target}")
    return function


def _absolute(value, base: Path):
    if isinstance(value, str) and value and not Path(value).is_absolute():
        return str(base / value)
    return value


def read_sweep_file(path: Path) -> dict:
    try:
        text = path.read_text()
        deep = first_too_deep(text)
        if deep:
            where, line, column = deep
            raise UsageError(f"{path}:{line}:{column}: {where}: nested deeper than "
                             f"{MAX_NESTING} levels")
        plan = json.loads(text)
    except OSError as e:
        raise UsageError(f"cannot read {path}: {e.strerror}") from None
    except json.JSONDecodeError as e:
        raise UsageError(f"{path}:{e.lineno}:{e.colno}: {e.msg}") from None
    if not isinstance(plan, dict):
        raise UsageError(f"{path}: the sweep file holds one JSON object")
    unknown = sorted(set(plan) - KNOWN_KEYS)
    if unknown:
        raise UsageError(f"{path}: unknown key {unknown[0]!r}; known keys: "
                         f"{', '.join(sorted(KNOWN_KEYS))}")
    if ("grid" in plan) == ("cases" in plan):
        raise UsageError(f"{path}: give either \"grid\" or \"cases\"")
    if "cycles" not in plan:
        raise UsageError(f"{path}: no \"cycles\"")
    base = path.resolve().parent
    if "grid" in plan:
        if not isinstance(plan["grid"], dict):
            raise UsageError(f"{path}: \"grid\" maps input names to lists of values")
        cases = dict(plan["grid"])
        if PARAMS_COLUMN in cases:
            values = cases[PARAMS_COLUMN]
            values = values if isinstance(values, list) else [values]
            cases[PARAMS_COLUMN] = [_absolute(v, base) for v in values]
    elif isinstance(plan["cases"], str):
        cases = pd.read_csv(_absolute(plan["cases"], base), float_precision="round_trip")
        if PARAMS_COLUMN in cases.columns:
            cases[PARAMS_COLUMN] = [_absolute(v, base) if isinstance(v, str) else None
                                    for v in cases[PARAMS_COLUMN]]
    else:
        cases = pd.DataFrame(plan["cases"])
        if PARAMS_COLUMN in cases.columns:
            cases[PARAMS_COLUMN] = [_absolute(v, base) for v in cases[PARAMS_COLUMN]]
    metrics = plan.get("metrics") or {}
    if isinstance(metrics, list):
        functions = [_load_function(s, base) for s in metrics]
        metrics = {f.__name__: f for f in functions}
    else:
        metrics = {name: _load_function(s, base) for name, s in metrics.items()}
    return {"cases": cases, "cycles": plan["cycles"], "metrics": metrics, "base": base,
            "every": plan.get("every", 100), "interp": plan.get("interp", "hold"),
            "duration": plan.get("duration"), "traces": bool(plan.get("traces", False)),
            "plot": plan.get("plot") or {}}


def writable_folder(out: Path) -> None:
    """The out directory exists or is created, and a file can be created in
    it (checked with the writer's own temporary file); UsageError if not."""
    try:
        out.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        raise UsageError(f"cannot create {out}: {e.strerror}") from None
    try:
        files.AtomicFile(os.fspath(out / "results.csv")).abandon()
    except OSError as e:
        raise UsageError(str(e.args[-1])) from None


def write_csv(frame: pd.DataFrame, path: Path) -> None:
    """Numbers in the shortest form that reads back exactly, missing values
    as empty fields; the file appears whole or not at all."""
    cells = frame.astype(object).where(frame.notna(), None)
    files.write_csv(path, [str(c) for c in frame.columns],
                    cells.itertuples(index=False, name=None))


def failure_lines(results: pd.DataFrame) -> list:
    """One line per cause of failure, naming the runs it failed."""
    failed = results[results["status"] == STATUS_FAILED]
    causes: dict = {}
    for row in failed.itertuples():
        cause = row.error.splitlines()[0] if row.error else "unknown error"
        causes.setdefault(cause, []).append(f"case {row.case} on {row.cycle}")
    lines = []
    for cause, runs in causes.items():
        named = ", ".join(runs[:3]) + (f" and {len(runs) - 3} more" if len(runs) > 3 else "")
        lines.append(f"  failed: {named}: {cause}")
    return lines


def summary_text(results: pd.DataFrame, wall: float, workers: str, written) -> str:
    counts = results["status"].value_counts()
    runs = len(results)
    done = runs - int(counts.get(STATUS_NOT_RUN, 0))
    lines = ["", "kivra-sweep summary" + ("" if done == runs else " (incomplete)")]
    cases, cycles = results["case"].nunique(), results["cycle"].nunique()
    lines.append(f"  {'runs':<24}{done} of {runs} ({cases} cases x {cycles} cycles), "
                 f"{int(counts.get(STATUS_FAILED, 0))} failed")
    rate = done / wall if wall > 0 else float("nan")
    lines.append(f"  {'wall time':<24}{wall:.2f} s, {rate:.3g} runs/s on {workers}")
    lines.append(f"  {'time in runs':<24}{results['wall_s'].sum():.2f} s")
    ok = results[results["status"] == STATUS_OK]
    for name in ("soc_end", "volts_min_V", "volts_max_V", "temp_max_C"):
        if len(ok) and name in ok:
            v = ok[name]
            lines.append(f"  {name:<24}min {v.min():.6g}, median {v.median():.6g}, "
                         f"max {v.max():.6g}")
    lines.extend(failure_lines(results))
    lines.append(f"  {'written':<24}{', '.join(str(p) for p in written)}")
    return "\n".join(lines)


def _warning_line(message, category, filename, lineno, file=None, line=None):
    print(f"kivra-sweep: warning: {message}", file=sys.stderr)


def main(argv=None) -> int:
    # Warnings (the capacity warning) are a line of the command's own, not
    # Python's file:line form.
    with warnings.catch_warnings():
        warnings.showwarning = _warning_line
        return _main(argv)


def _main(argv) -> int:
    parser = argparse.ArgumentParser(
        prog="kivra-sweep", description="Runs a sweep of the pack model on Dask.",
        epilog="The sweep file is described in the README (Sweeps).")
    parser.add_argument("sweep_file", type=Path, help="the sweep, as JSON")
    parser.add_argument("--out", type=Path, required=True, help="directory for the results")
    parser.add_argument("--scheduler", help="address of a Dask scheduler (tcp://HOST:PORT); "
                        "default: a local cluster")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster "
                        "(default: one per CPU this process may use)")
    parser.add_argument("--timeout", type=float, default=CONNECT_TIMEOUT_S,
                        help="seconds to wait for the scheduler (default %(default)g)")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    parser.add_argument("--progress", action="store_true",
                        help="a progress bar on standard error even when it is no terminal")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")

    try:
        plan = read_sweep_file(args.sweep_file)
        writable_folder(args.out)
    except UsageError as e:
        print(f"kivra-sweep: {e}", file=sys.stderr)
        return EXIT_USAGE

    signal.signal(signal.SIGTERM, signal.default_int_handler)
    show_progress = args.progress or (not args.quiet and sys.stderr.isatty())
    traces = args.out / "traces.h5" if plan["traces"] else None
    status = EXIT_OK
    failure_line = None  # said last, once results.csv is written
    start = time.monotonic()
    try:
        results = sweep(plan["cases"], plan["cycles"], plan["metrics"], traces=traces,
                        client=args.scheduler, every=plan["every"], interp=plan["interp"],
                        duration=plan["duration"], workers=args.workers,
                        progress=show_progress, timeout=args.timeout,
                        base=plan["base"])
    except SweepInterrupted as e:
        results, status = e.results, EXIT_INTERRUPTED
        print("\nkivra-sweep: interrupted; the runs not obtained are marked \"not run\"",
              file=sys.stderr)
    except SweepFailed as e:
        results, status = e.results, EXIT_FAILURE
        cause = e.__cause__
        if cause is not None and not isinstance(cause, (RunsLost, OSError)):
            traceback.print_exception(cause)  # not a fault of the cluster or the disk: a bug
        done = int((results["status"] != STATUS_NOT_RUN).sum())
        failure_line = (f"kivra-sweep: {e}; results.csv keeps the {done} runs obtained"
                        + (f", the other {len(results) - done} are marked \"not run\""
                           if done < len(results) else ""))
    except (KeyError, ValueError, TypeError) as e:
        print(f"kivra-sweep: {e.args[0] if e.args else e}", file=sys.stderr)
        return EXIT_USAGE
    except ConnectionError as e:
        print(f"kivra-sweep: {e}", file=sys.stderr)
        return EXIT_FAILURE
    wall = time.monotonic() - start

    written = [args.out / "results.csv"]
    try:
        write_csv(results, written[0])
    except OSError as e:
        print(f"kivra-sweep: {e.args[-1]}", file=sys.stderr)
        return EXIT_FAILURE
    if traces is not None and traces.exists():
        written.append(traces)
    case_columns = [c for c in results.columns
                    if c not in ("case", "cycle") and c in plan["cases"]]
    inputs = plan["plot"].get("inputs") or swept_inputs(results, case_columns)[:4]
    figures = plan["plot"].get("figures") or list(DEFAULT_FIGURES)
    try:
        plot_sweep(results, inputs, figures, str(args.out / "sweep.png"),
                   title=f"{args.sweep_file.name}: {len(results)} runs")
        written.append(args.out / "sweep.png")
    except (KeyError, ValueError) as e:
        print(f"kivra-sweep: no plot: {e}", file=sys.stderr)
    except OSError as e:
        print(f"kivra-sweep: no plot: {e.args[-1]}", file=sys.stderr)
        status = status or EXIT_FAILURE
    workers = args.scheduler or f"{args.workers or usable_cpus()} local workers"
    print(summary_text(results, wall, workers, written))
    if failure_line:
        sys.stdout.flush()
        print(("\n" if show_progress else "") + failure_line, file=sys.stderr)
    if status == EXIT_OK and (results["status"] == STATUS_FAILED).any():
        status = EXIT_FAILURE
    return status


def entry_point():
    sys.exit(main())


if __name__ == "__main__":
    entry_point()
