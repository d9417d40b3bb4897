"""The plot of a run's outputs: six stacked panels over one time axis.

This module is the one drawing of the outputs: kivra.plot() and
tools/plot_outputs.py (which loads this file by its path, as
kivra_plotting.py beside the script in a build or installed tree) both use
it. It needs only numpy and matplotlib, not the rest of the package.
"""
from __future__ import annotations

import os
import secrets
from typing import Mapping, Optional

import numpy as np

# (panel title, y label, [(column, legend label, colour)])
PANELS = [
    ("Pack current (positive = discharge)", "current [A]",
     [("batt_current_A", "current (batt_current_A)", "tab:blue")]),
    ("Pack voltage", "voltage [V]",
     [("batt_volts_V", "terminal (batt_volts_V)", "tab:blue"),
      ("batt_ocv_V", "open circuit (batt_ocv_V)", "tab:orange")]),
    ("State of charge", "SOC [-]",
     [("ees_SOC", "SOC (ees_SOC)", "tab:green")]),
    ("Temperature", "temperature [°C]",
     [("batt_temp_C", "pack (batt_temp_C)", "tab:red"),
      ("ambient_temp_C", "ambient (ambient_temp_C)", "tab:grey")]),
    ("Power limits", "power [kW]",
     [("batt_max_dis_pwr_kW", "max discharge (batt_max_dis_pwr_kW)", "tab:purple"),
      ("batt_max_chg_pwr_kW", "max charge (batt_max_chg_pwr_kW)", "tab:cyan")]),
    ("Heat generated in the pack", "heat [W]",
     [("batt_heat_W", "heat (batt_heat_W)", "tab:brown")]),
]
#: Drawn beside the outputs of their panel, never as a panel of their own.
CONTEXT_COLUMNS = {"ambient_temp_C"}
#: Runs longer than this are drawn over hours.
HOURS_FROM_S = 2 * 3600.0
#: The columns the panels can draw.
PLOTTED_COLUMNS = [column for _, _, lines in PANELS for column, _, _ in lines]


def draw(time, columns: Mapping[str, object], path: Optional[str] = None,
         title: Optional[str] = None):
    """Draws the panels for the columns present (output name -> values, and
    ambient_temp_C; a protocol run's step column marks where each step
    begins) over `time` in seconds. The first terminal voltage is
    the model's held start value, not a result: it is left out. Writes a
    PNG to `path` when given (beside it first, then renamed over it, so the
    path never holds a torn picture). Returns the matplotlib Figure;
    ValueError when none of the plotted outputs is given."""
    from matplotlib.figure import Figure

    t = np.asarray(time, dtype=float)
    if t.size == 0:
        raise ValueError("no rows to plot")
    data = {name: np.asarray(columns[name], dtype=float) for name in PLOTTED_COLUMNS
            if name in columns}
    if "batt_volts_V" in data:
        volts = data["batt_volts_V"].copy()
        volts[0] = np.nan
        data["batt_volts_V"] = volts
    panels = [(panel, ylabel, [line for line in lines if line[0] in data])
              for panel, ylabel, lines in PANELS]
    panels = [p for p in panels if any(line[0] not in CONTEXT_COLUMNS for line in p[2])]
    if not panels:
        raise ValueError("none of the plotted outputs is given")
    hours = t[-1] - t[0] > HOURS_FROM_S
    x = t / 3600.0 if hours else t

    fig = Figure(figsize=(12.5, 2.1 * len(panels)), constrained_layout=True)
    axes = fig.subplots(len(panels), 1, sharex=True, squeeze=False)[:, 0]
    for ax, (panel, ylabel, lines) in zip(axes, panels):
        for column, label, colour in lines:
            ax.plot(x, data[column], label=label, color=colour, linewidth=1.0)
        ax.set_title(panel, fontsize=10, loc="left")
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if panel.startswith(("Pack current", "Power limits")):
            ax.axhline(0.0, color="grey", linewidth=0.6)
    if "step" in columns:
        # A protocol run: a dashed line where each step begins.
        steps = np.asarray(columns["step"], dtype=float)
        for n, i in enumerate(np.flatnonzero(steps[1:] != steps[:-1]) + 1):
            for ax in axes:
                ax.axvline(x[i], color="grey", linewidth=0.5, linestyle="--", alpha=0.6,
                           label="a protocol step begins" if n == 0 and ax is axes[0] else None)
    # Every line named, beside its panel where it hides no data.
    for ax in axes:
        ax.legend(loc="upper left", bbox_to_anchor=(1.005, 1.0), borderaxespad=0.0, fontsize=8)
    axes[-1].set_xlabel("model time [h]" if hours else "model time [s]")
    axes[-1].set_xlim(x[0], x[-1] if x[-1] > x[0] else x[0] + 1.0)
    fig.suptitle(title or "KIVRA_Battery outputs", fontsize=11)
    if path is not None:
        _save_png(fig, os.fspath(path))
    return fig


def _save_png(fig, path: str) -> None:
    try:
        from ._kivra import AtomicFile
    except ImportError:
        # Loaded by its path beside the plot script, without the package.
        _save_png_alone(fig, path)
        return
    with AtomicFile(path) as f:
        fig.savefig(f.path, format="png", dpi=100)


def _save_png_alone(fig, path: str) -> None:
    # The same steps as the package's AtomicFile: a fresh, exclusive name
    # beside the target that is never a link, with the permissions the umask
    # gives (not mkstemp's owner-only ones), synced, renamed, folder synced.
    directory = os.path.dirname(os.path.abspath(path))
    flags = os.O_RDWR | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(
        os, "O_BINARY", 0)
    while True:
        temporary = os.path.join(directory, f"{os.path.basename(path)}.{secrets.token_hex(6)}.tmp")
        try:
            fd = os.open(temporary, flags, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, format="png", dpi=100)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    if hasattr(os, "O_DIRECTORY"):
        dir_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(dir_fd)
        finally:
            os.close(dir_fd)


def plot(df, path: Optional[str] = None, title: Optional[str] = None, ambient=None):
    """Plots a DataFrame of outputs (as Pack.run returns it: indexed by
    ``time_s``, or with a ``time_s`` column): current, terminal and
    open-circuit voltage, SOC, pack temperature (with the ambient: an
    ``ambient_temp_C`` column, `ambient` (a value or one per row) or what
    Pack.run left in ``df.attrs["ambient_temp_C"]``), power
    limits and heat, in six panels over one time axis (hours for runs
    longer than two hours); a ``step`` column (Pack.run_protocol) marks
    where each step begins. Writes a PNG to `path` when given; returns the
    matplotlib Figure (Jupyter shows it inline)."""
    time = df["time_s"] if "time_s" in df.columns else df.index
    columns = {c: df[c] for c in df.columns if c in PLOTTED_COLUMNS or c == "step"}
    if ambient is None:
        ambient = getattr(df, "attrs", {}).get("ambient_temp_C")
    if ambient is not None and "ambient_temp_C" not in columns:
        columns["ambient_temp_C"] = np.broadcast_to(np.asarray(ambient, dtype=float), len(df))
    return draw(np.asarray(time, dtype=float), columns, path, title)
