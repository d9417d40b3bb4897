#!/usr/bin/python3
"""Draws the outputs of a kivra-host run as stacked panels over time.

usage: /usr/bin/python3 tools/plot_outputs.py OUTPUTS.csv|OUTPUTS.mat -o OUTPUTS.png
                                              [--ambient C] [--title TEXT]

The first row's terminal voltage is the model's held start value, not a
result: it is left out of the voltage curve. A protocol run's step column
marks where each step begins with a dashed line. Runs longer than two hours are
drawn over hours. The ambient temperature comes from an ambient_temp_C
column of the file, from --ambient (a constant) or from --ambient-rows (a
file of one value per row).
"""
import argparse
import importlib.util
import os
import sys
from pathlib import Path

MISSING_MATPLOTLIB = 3

# The drawing is the Python package's (kivra.plot). Its module needs only
# numpy and matplotlib and is loaded by path: kivra_plotting.py beside this
# script (build and installed trees), or the package's source.
_HERE = Path(__file__).resolve().parent
_PLOTTING = [_HERE / "kivra_plotting.py", _HERE.parent / "python" / "kivra" / "plotting.py"]


def load_plotting():
    path = next((p for p in _PLOTTING if p.is_file()), None)
    if path is None:
        raise FileNotFoundError(f"the plotting module is in none of {', '.join(map(str, _PLOTTING))}")
    found = importlib.util.spec_from_file_location("kivra_plotting", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def read_csv(path, np):
    with open(path, newline="") as f:
        header = f.readline().strip().split(",")
    data = np.genfromtxt(path, delimiter=",", skip_header=1, ndmin=2)
    return {name: data[:, i] for i, name in enumerate(header)} if data.size else {}


def read_mat(path, np):
    from scipy.io import loadmat
    return {k: np.asarray(v, dtype=float).ravel()
            for k, v in loadmat(path).items() if not k.startswith("__")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", help="outputs.csv or outputs.mat written by kivra-host")
    parser.add_argument("-o", "--output", required=True, help="PNG file to write")
    parser.add_argument("--ambient", type=float, default=None,
                        help="ambient temperature in °C, when the file has no ambient_temp_C")
    parser.add_argument("--ambient-rows", default=None,
                        help="file of the ambient temperature in °C, one value per row")
    parser.add_argument("--title", default=None, help="title above the panels")
    args = parser.parse_args()

    try:
        import matplotlib  # noqa: F401 - only whether it is there
        import numpy as np
    except ImportError as e:
        print(f"plot_outputs.py: {e.name or 'matplotlib'} is not installed for {sys.executable}; "
              "install it (Debian: apt-get install python3-matplotlib, elsewhere: "
              "pip install matplotlib) or choose another Python with KIVRA_PYTHON",
              file=sys.stderr)
        return MISSING_MATPLOTLIB
    plotting = load_plotting()

    columns = read_mat(args.data, np) if args.data.endswith(".mat") else read_csv(args.data, np)
    if "time_s" not in columns or len(columns["time_s"]) == 0:
        print(f"plot_outputs.py: {args.data}: no time_s column or no rows", file=sys.stderr)
        return 1
    t = columns["time_s"]
    if "ambient_temp_C" not in columns and args.ambient is not None:
        columns["ambient_temp_C"] = np.full(len(t), args.ambient)
    if "ambient_temp_C" not in columns and args.ambient_rows is not None:
        ambient = np.atleast_1d(np.loadtxt(args.ambient_rows, dtype=float))
        if len(ambient) == len(t):
            columns["ambient_temp_C"] = ambient
        else:
            print(f"plot_outputs.py: {args.ambient_rows} has {len(ambient)} values for "
                  f"{len(t)} rows; the ambient temperature is not drawn", file=sys.stderr)
    try:
        plotting.draw(t, columns, args.output,
                      args.title or f"KIVRA_Battery outputs ({os.path.basename(args.data)})")
    except ValueError as e:
        print(f"plot_outputs.py: {args.data}: {e} in the file", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
