"""The plot of a run's outputs: six stacked panels over one time axis.

This module is the one drawing of the outputs: kivra.plot() and
tools/plot_outputs.py (which loads this file directly) both use it. It needs
only numpy and matplotlib, not the rest of the package.
"""
from __future__ import annotations

from typing import Mapping, Optional

import numpy as np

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

#: The output columns the panels draw.
PLOTTED_COLUMNS = [column for _, _, lines in PANELS for column, _, _ in lines]


def missing_columns(names) -> list:
    """The plotted columns absent from `names`."""
    return [c for c in PLOTTED_COLUMNS if c not in names]


def draw(time, columns: Mapping[str, object], path: Optional[str] = None,
         title: Optional[str] = None):
    """Draws the panels of `columns` (output name -> values) over `time`
    (seconds); writes a PNG to `path` when given. Returns the Figure."""
    from matplotlib.figure import Figure

    missing = missing_columns(columns)
    if missing:
        raise KeyError(f"missing columns for the plot: {', '.join(missing)}")
    t = np.asarray(time, dtype=float)
    fig = Figure(figsize=(11, 2.1 * len(PANELS)), constrained_layout=True)
    axes = fig.subplots(len(PANELS), 1, sharex=True)
    for ax, (panel, ylabel, lines) in zip(axes, PANELS):
        for column, label, colour in lines:
            ax.plot(t, np.asarray(columns[column], dtype=float), label=label, color=colour,
                    linewidth=1.0)
        ax.set_title(panel, fontsize=10, loc="left")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if len(lines) > 1:
            ax.legend(loc="best", fontsize=8)
    axes[0].axhline(0.0, color="grey", linewidth=0.6)
    axes[4].axhline(0.0, color="grey", linewidth=0.6)
    axes[-1].set_xlabel("model time [s]")
    if t.size:
        axes[-1].set_xlim(t[0], t[-1] if t[-1] > t[0] else t[0] + 1.0)
    fig.suptitle(title or "KIVRA_Battery outputs", fontsize=11)
    if path is not None:
        fig.savefig(path, dpi=100)
    return fig


def plot(df, path: Optional[str] = None, title: Optional[str] = None):
    """Plots a DataFrame of outputs (as Pack.run returns it: indexed by
    ``time_s``, or with a ``time_s`` column): current, terminal and
    open-circuit voltage, SOC, temperature, power limits and heat in six
    panels. Writes a PNG to `path` when given; returns the matplotlib
    Figure (shown inline in Jupyter)."""
    time = df["time_s"] if "time_s" in df.columns else df.index
    return draw(np.asarray(time, dtype=float), {c: df[c] for c in df.columns if c in PLOTTED_COLUMNS},
                path, title)
