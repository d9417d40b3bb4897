#!/usr/bin/python3
"""Draws the outputs of a kivra-host run as stacked panels over time.

usage: /usr/bin/python3 tools/plot_outputs.py OUTPUTS.csv -o OUTPUTS.png
"""
import argparse
import importlib.util
import sys
from pathlib import Path

import numpy as np

# The drawing is the Python package's (kivra.plot); its module needs only
# numpy and matplotlib, so it is loaded from the source tree by path, without
# the compiled part of the package.
_PLOTTING = Path(__file__).resolve().parent.parent / "python" / "kivra" / "plotting.py"
_spec = importlib.util.spec_from_file_location("kivra_plotting", _PLOTTING)
plotting = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(plotting)


def read_outputs(path):
    with open(path, newline="") as f:
        header = f.readline().strip().split(",")
    data = np.genfromtxt(path, delimiter=",", skip_header=1, ndmin=2)
    if data.size == 0:
        sys.exit(f"{path}: no data rows")
    missing = plotting.missing_columns(header)
    if "time_s" not in header or missing:
        sys.exit(f"{path}: missing columns: {', '.join(['time_s'] * ('time_s' not in header) + missing)}")
    return {name: data[:, i] for i, name in enumerate(header)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv", help="outputs.csv written by kivra-host")
    parser.add_argument("-o", "--output", required=True, help="PNG file to write")
    parser.add_argument("--title", default=None, help="title above the panels")
    args = parser.parse_args()

    columns = read_outputs(args.csv)
    plotting.draw(columns["time_s"], columns, args.output,
                  args.title or f"KIVRA_Battery outputs ({args.csv})")


if __name__ == "__main__":
    main()
