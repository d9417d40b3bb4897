"""kivra-fit: fits a cell's tables to measured pulse tests.

usage: kivra-fit DATA.csv [DATA.csv ...] --soc-init X [X ...] --out DIR
                 [--template SET.json] [--tables GROUP,GROUP,...]
                 [--set NAME=VALUE ...] [--holdout FILE.csv --holdout-soc-init X]
                 [--charge-positive] [--workers N] [--dask | --scheduler tcp://HOST:PORT]
                 [--max-evaluations N]

One CSV per test temperature: time_s, current_A (A, positive on discharge),
voltage_V (pack terminal voltage, V), ambient_temp_C (degC); kivra-host's
outputs.csv works as it is. Writes DIR/cell.json (the fitted parameter set),
DIR/report.md, DIR/fit.png and DIR/tables.png, and prints the voltage RMSE
and maximum error of every run. Exit status 0 on success, 2 for bad
options, data or template.
"""
from __future__ import annotations

import argparse
import sys
from pathlib import Path

from .core import fit_cell
from .tables import GROUPS

EXIT_OK, EXIT_USAGE = 0, 2


def _assignment(text: str):
    name, sep, value = text.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE, found {text!r}")
    try:
        return name.strip(), float(value)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{name}: expected a number, found {value!r}") from None


def _groups(text: str):
    groups = [g.strip() for g in text.split(",") if g.strip()]
    for g in groups:
        if g not in GROUPS:
            raise argparse.ArgumentTypeError(f"unknown table group {g!r}; expected some of "
                                             f"{','.join(GROUPS)}")
    return groups


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="kivra-fit", description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("data", nargs="+", help="measured runs, one CSV per test temperature")
    p.add_argument("--soc-init", type=float, nargs="+", required=True,
                   help="SOC at each run's first row (one value for all runs, or one each)")
    p.add_argument("--out", required=True, help="folder for cell.json and the report")
    p.add_argument("--template", help="parameter set whose breakpoints and other tables the "
                                      "fitted set keeps (default: the built-in cell)")
    p.add_argument("--tables", type=_groups, default=None,
                   help=f"tables to fit, from {','.join(GROUPS)} (default: all the pulses reach)")
    p.add_argument("--set", type=_assignment, action="append", default=[], metavar="NAME=VALUE",
                   help="a pack input of the tests (n_series, capacity_Ah, n_parallel, ...)")
    p.add_argument("--holdout", help="a run that is not fitted, only compared (e.g. a drive cycle)")
    p.add_argument("--holdout-soc-init", type=float, help="SOC at the held-out run's first row")
    p.add_argument("--charge-positive", action="store_true",
                   help="the data's current is positive on charge")
    p.add_argument("--workers", type=int, help="threads (or Dask workers) to run the model on")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--dask", action="store_true", help="run on a local Dask cluster")
    where.add_argument("--scheduler", help="run on the Dask cluster at this address")
    p.add_argument("--max-evaluations", type=int, default=30,
                   help="most model evaluations of the least squares per temperature (30)")
    return p


def main(argv=None) -> int:
    args = parser().parse_args(argv)
    if args.holdout and args.holdout_soc_init is None:
        print("kivra-fit: --holdout needs --holdout-soc-init", file=sys.stderr)
        return EXIT_USAGE
    client = args.scheduler or ("local" if args.dask else None)
    try:
        result = fit_cell(args.data, args.soc_init if len(args.soc_init) > 1 else args.soc_init[0],
                          template=args.template, groups=args.tables, inputs=dict(args.set),
                          holdout=args.holdout, holdout_soc_init=args.holdout_soc_init,
                          discharge_positive=not args.charge_positive, client=client,
                          workers=args.workers, max_evaluations=args.max_evaluations,
                          name=Path(args.out).name or "fitted cell")
    except (ValueError, KeyError, OSError) as e:
        message = e.args[0] if isinstance(e, KeyError) and e.args else e
        print(f"kivra-fit: {message}", file=sys.stderr)
        return EXIT_USAGE
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    result.write(out / "cell.json")
    report = result.report(out)
    figures = result.figures()
    print(figures.to_string(index=False, float_format=lambda v: f"{v:.4g}"))
    print(f"wrote {out / 'cell.json'} and {report} in {result.seconds:.1f} s")
    return EXIT_OK


def entry_point() -> None:
    sys.exit(main())


if __name__ == "__main__":
    entry_point()
