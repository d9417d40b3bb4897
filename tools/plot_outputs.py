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
import os
import sys
import tempfile

MISSING_MATPLOTLIB = 3

# (panel title, y label, [(column, legend label, colour)])
PANELS = [
    ("Battery current (positive = discharge)", "current [A]",
     [("batt_current_A", "batt_current_A", "tab:blue")]),
    ("Terminal and open-circuit voltage", "voltage [V]",
     [("batt_volts_V", "terminal (batt_volts_V)", "tab:blue"),
      ("batt_ocv_V", "open circuit (batt_ocv_V)", "tab:orange")]),
    ("State of charge", "SOC [-]",
     [("ees_SOC", "ees_SOC", "tab:green")]),
    ("Pack and ambient temperature", "temperature [°C]",
     [("batt_temp_C", "pack (batt_temp_C)", "tab:red"),
      ("ambient_temp_C", "ambient", "tab:grey")]),
    ("Power limits", "power [kW]",
     [("batt_max_dis_pwr_kW", "max discharge (batt_max_dis_pwr_kW)", "tab:purple"),
      ("batt_max_chg_pwr_kW", "max charge (batt_max_chg_pwr_kW)", "tab:cyan")]),
    ("Heat generated in the pack", "heat [W]",
     [("batt_heat_W", "batt_heat_W", "tab:brown")]),
]
HOURS_FROM_S = 2 * 3600.0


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
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np
    except ImportError as e:
        print(f"plot_outputs.py: {e.name or 'matplotlib'} is not installed for {sys.executable}; "
              "install it (Debian: apt-get install python3-matplotlib, elsewhere: "
              "pip install matplotlib) or choose another Python with KIVRA_PYTHON",
              file=sys.stderr)
        return MISSING_MATPLOTLIB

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
    if "batt_volts_V" in columns:
        volts = columns["batt_volts_V"].copy()
        volts[0] = np.nan  # the held start value
        columns["batt_volts_V"] = volts
    hours = t[-1] - t[0] > HOURS_FROM_S
    x = t / 3600.0 if hours else t

    panels = [(title, ylabel, [line for line in lines if line[0] in columns])
              for title, ylabel, lines in PANELS]
    panels = [p for p in panels if p[2]]
    if not panels:
        print(f"plot_outputs.py: {args.data}: none of the plotted outputs is in the file",
              file=sys.stderr)
        return 1
    fig, axes = plt.subplots(len(panels), 1, sharex=True, figsize=(11, 2.1 * len(panels)),
                             constrained_layout=True, squeeze=False)
    axes = axes[:, 0]
    for ax, (title, ylabel, lines) in zip(axes, panels):
        for column, label, colour in lines:
            ax.plot(x, columns[column], label=label, color=colour, linewidth=1.0)
        ax.set_title(title, fontsize=10, loc="left")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if len(lines) > 1:
            ax.legend(loc="best", fontsize=8)
        if title.startswith(("Battery current", "Power limits")):
            ax.axhline(0.0, color="grey", linewidth=0.6)
    if "step" in columns:
        # A protocol run: a line where each step begins.
        steps = columns["step"]
        for i in np.flatnonzero(steps[1:] != steps[:-1]) + 1:
            for ax in axes:
                ax.axvline(x[i], color="grey", linewidth=0.5, linestyle="--", alpha=0.6)
    axes[-1].set_xlabel("model time [h]" if hours else "model time [s]")
    axes[-1].set_xlim(x[0], x[-1] if x[-1] > x[0] else x[0] + 1.0)
    fig.suptitle(args.title or f"KIVRA_Battery outputs ({os.path.basename(args.data)})",
                 fontsize=11)
    # Written beside the target and renamed over it: never a torn picture.
    out_dir = os.path.dirname(os.path.abspath(args.output))
    fd, temporary = tempfile.mkstemp(prefix=os.path.basename(args.output) + ".tmp.", dir=out_dir)
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, format="png", dpi=100)
        os.replace(temporary, args.output)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
