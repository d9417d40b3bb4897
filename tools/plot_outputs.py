#!/usr/bin/python3
"""Draws the outputs of a kivra-host run as stacked panels over time.

usage: /usr/bin/python3 tools/plot_outputs.py OUTPUTS.csv -o OUTPUTS.png
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# (panel title, y label, [(column, legend label, colour)])
PANELS = [
    ("Battery current (positive = discharge)", "current [A]",
     [("batt_current_A", "batt_current_A", "tab:blue")]),
    ("Terminal and open-circuit voltage", "voltage [V]",
     [("batt_volts_V", "terminal (batt_volts_V)", "tab:blue"),
      ("batt_ocv_V", "open circuit (batt_ocv_V)", "tab:orange")]),
    ("State of charge", "SOC [-]",
     [("ees_SOC", "ees_SOC", "tab:green")]),
    ("Pack temperature", "temperature [°C]",
     [("batt_temp_C", "batt_temp_C", "tab:red")]),
    ("Power limits", "power [kW]",
     [("batt_max_dis_pwr_kW", "max discharge (batt_max_dis_pwr_kW)", "tab:purple"),
      ("batt_max_chg_pwr_kW", "max charge (batt_max_chg_pwr_kW)", "tab:cyan")]),
    ("Heat generated in the pack", "heat [W]",
     [("batt_heat_W", "batt_heat_W", "tab:brown")]),
]


def read_outputs(path):
    with open(path, newline="") as f:
        header = f.readline().strip().split(",")
    data = np.genfromtxt(path, delimiter=",", skip_header=1, ndmin=2)
    if data.size == 0:
        sys.exit(f"{path}: no data rows")
    missing = [c for _, _, lines in PANELS for c, _, _ in lines if c not in header]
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
    t = columns["time_s"]
    fig, axes = plt.subplots(len(PANELS), 1, sharex=True, figsize=(11, 2.1 * len(PANELS)),
                             constrained_layout=True)
    for ax, (title, ylabel, lines) in zip(axes, PANELS):
        for column, label, colour in lines:
            ax.plot(t, columns[column], label=label, color=colour, linewidth=1.0)
        ax.set_title(title, fontsize=10, loc="left")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if len(lines) > 1:
            ax.legend(loc="best", fontsize=8)
    axes[0].axhline(0.0, color="grey", linewidth=0.6)
    axes[4].axhline(0.0, color="grey", linewidth=0.6)
    axes[-1].set_xlabel("model time [s]")
    axes[-1].set_xlim(t[0], t[-1] if t[-1] > t[0] else t[0] + 1.0)
    fig.suptitle(args.title or f"KIVRA_Battery outputs ({args.csv})", fontsize=11)
    fig.savefig(args.output, dpi=100)


if __name__ == "__main__":
    main()
