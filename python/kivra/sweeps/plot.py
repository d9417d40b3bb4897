"""sweep.png: chosen figures of a sweep against the swept inputs."""
from __future__ import annotations

import os
from pathlib import Path
from typing import Optional, Sequence

import numpy as np
import pandas as pd

from ..files import AtomicFile
from ..variables import INPUTS

DEFAULT_FIGURES = ("soc_end", "volts_min_V", "temp_max_C")

_INPUT_UNITS = {v.name: v.unit for v in INPUTS}
# Units of the run figures (and of metrics named the same way), by the
# ending of their names.
_UNIT_ENDINGS = (("_kWh", "kWh"), ("_Ah", "Ah"), ("_kW", "kW"), ("_WK", "W/K"), ("_V", "V"),
                 ("_A", "A"), ("_C", "degC"), ("_s", "s"))
_MARKERS = "osD^vP*Xph"
# Up to this many values of the colour input get a legend entry each;
# more get a colour bar.
_MAX_LEGEND_VALUES = 8
# Up to this many cases, each point is labelled with its case number.
_MAX_LABELLED_CASES = 12


def unit_of(name: str) -> str:
    if name in _INPUT_UNITS:
        return _INPUT_UNITS[name] or "1"
    if name.startswith("soc"):
        return "1"
    return next((unit for ending, unit in _UNIT_ENDINGS if name.endswith(ending)), "")


def axis_label(name: str) -> str:
    unit = unit_of(name)
    return f"{name} [{unit}]" if unit else name


def swept_inputs(results: pd.DataFrame, case_columns: Sequence[str]) -> list:
    """The case columns that take more than one value."""
    return [c for c in case_columns if results[c].nunique(dropna=False) > 1]


def plot_sweep(results: pd.DataFrame, inputs: Sequence[str], figures: Sequence[str],
               path: Optional[str] = None, title: Optional[str] = None):
    """One panel per figure (row) and swept input (column): the figure of
    every run against that input. The marker tells the cycle; in each panel
    the colour tells the value of the next swept input, and a thin line
    joins the runs that differ in the panel's input only, so that every
    point is one case. Returns the Figure."""
    from matplotlib import colormaps
    from matplotlib.cm import ScalarMappable
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D

    inputs = list(inputs) or ["case"]
    figures = list(figures)
    fig = Figure(figsize=(4.2 * len(inputs) + 1.2, 2.8 * len(figures) + 1.0),
                 constrained_layout=True)
    axes = np.atleast_2d(fig.subplots(len(figures), len(inputs), squeeze=False))
    ok = results[results["status"] == "ok"]
    cycles = list(dict.fromkeys(results["cycle"]))
    marker = {cycle: _MARKERS[i % len(_MARKERS)] for i, cycle in enumerate(cycles)}
    label_cases = "case" in results and results["case"].nunique() <= _MAX_LABELLED_CASES
    for col, name in enumerate(inputs):
        x_of, ticks = _positions(results[name])
        others = [n for n in inputs if n != name]
        colour_by = others[0] if others else None
        colour_of, legend = _colours(results, colour_by, colormaps)
        for row, figure in enumerate(figures):
            ax = axes[row, col]
            labels: dict = {}  # point -> the cases drawn there
            for cycle, runs in ok.groupby("cycle", sort=False):
                keys = others[0] if len(others) == 1 else others
                groups = runs.groupby(keys, sort=False, dropna=False) if others else [(None, runs)]
                for _, group in groups:
                    group = group.sort_values(name)
                    colour = colour_of(group[colour_by].iloc[0]) if colour_by else "C0"
                    ax.plot(x_of(group[name]), group[figure], "-", color=colour, linewidth=0.6,
                            alpha=0.45, zorder=1)
                    ax.scatter(x_of(group[name]), group[figure], s=14, color=colour,
                               marker=marker[cycle], edgecolors="none", alpha=0.85, zorder=2)
                    if label_cases:
                        for x, y, case in zip(x_of(group[name]), group[figure], group["case"]):
                            key = (_cell(x, x_of(ok[name])), _cell(y, ok[figure]))
                            labels.setdefault(key, [(x, y)]).append(case)
            for first, *cases in labels.values():
                numbers = ", ".join(str(c) for c in sorted(set(cases)))
                ax.annotate(("case " if len(set(cases)) == 1 else "cases ") + numbers, first,
                            xytext=(3, 3), fontsize=6, textcoords="offset points", color="0.35")
            if ticks is not None:
                ax.set_xticks(range(len(ticks)), ticks, rotation=30, fontsize=7)
            ax.set_xlabel(axis_label(name), fontsize=8)
            ax.set_ylabel(axis_label(figure), fontsize=8)
            ax.tick_params(labelsize=7)
            ax.ticklabel_format(axis="y", useOffset=False, style="plain")
            ax.grid(True, alpha=0.3)
            if label_cases:
                ax.margins(x=0.08)
        handles = [Line2D([], [], linestyle="", marker=marker[c], color="0.3", label=f"cycle {c}")
                   for c in cycles]
        if legend is None and colour_by is not None:
            norm, cmap = _colour_scale(results[colour_by], colormaps)
            bar = fig.colorbar(ScalarMappable(norm=norm, cmap=cmap), ax=list(axes[:, col]),
                               location="top", shrink=0.8, aspect=30)
            bar.set_label(f"colour: {axis_label(colour_by)}", fontsize=8)
            bar.ax.tick_params(labelsize=7)
        elif legend is not None:
            handles += [Line2D([], [], linestyle="-", marker="o", color=colour,
                               label=f"{colour_by} = {value}") for value, colour in legend]
        # Below the column, clear of the points.
        axes[-1, col].legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.22),
                             ncol=min(len(handles), 3), fontsize=7, frameon=False)
    counts = results["status"].value_counts()
    missing = ", ".join(f"{int(counts[s])} {s}" for s in ("failed", "not run") if s in counts)
    heading = title or "KIVRA_Battery sweep"
    fig.suptitle(heading + (f" ({missing}: not shown)" if missing else ""), fontsize=11)
    if path is not None:
        with AtomicFile(os.fspath(path)) as f:
            fig.savefig(f.path, format=Path(path).suffix[1:] or "png", dpi=100)
    return fig


def _cell(value, values) -> int:
    """Which of 100 bands of the values' range the value falls in: points in
    one band are drawn on top of each other and share one label."""
    low, high = float(np.nanmin(values)), float(np.nanmax(values))
    if not np.isfinite(float(value)):
        return -1
    return int(round((float(value) - low) / (high - low) * 100)) if high > low else 0


def _positions(values: pd.Series):
    """x positions of an input's values and, for text values, tick labels."""
    if pd.api.types.is_numeric_dtype(values):
        return (lambda v: v), None
    labels = sorted(values.astype(str).unique())
    return (lambda v: v.astype(str).map(labels.index)), labels


def _colour_scale(values: pd.Series, colormaps):
    from matplotlib.colors import Normalize

    numeric = pd.to_numeric(values, errors="coerce")
    low, high = float(numeric.min()), float(numeric.max())
    return Normalize(low, high if high > low else low + 1.0), colormaps["viridis"]


def _colours(results: pd.DataFrame, name: Optional[str], colormaps):
    """A function value -> colour for the colour input, and the legend
    entries (value, colour) when its values are few or not numbers."""
    if name is None:
        return None, None
    values = list(dict.fromkeys(results[name]))
    numeric = pd.api.types.is_numeric_dtype(results[name])
    if numeric and len(values) > _MAX_LEGEND_VALUES:
        norm, cmap = _colour_scale(results[name], colormaps)
        return (lambda v: cmap(norm(float(v)))), None
    ordered = sorted(values, key=lambda v: (float(v) if numeric else str(v)))
    cmap = colormaps["viridis" if numeric else "tab10"]
    step = max(len(ordered) - 1, 1)
    table = {v: cmap(i / step if numeric else i % 10) for i, v in enumerate(ordered)}
    shown = [(f"{v:g}" if numeric else (Path(str(v)).name if v else "built-in"), table[v])
             for v in ordered]
    return (lambda v: table[v]), shown
