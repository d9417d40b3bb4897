"""sweep.png: chosen figures of a sweep against the swept inputs."""
from __future__ import annotations

import os
from pathlib import Path
from typing import Optional, Sequence

import numpy as np
import pandas as pd

from ..files import AtomicFile

DEFAULT_FIGURES = ("soc_end", "volts_min_V", "temp_max_C")


def swept_inputs(results: pd.DataFrame, case_columns: Sequence[str]) -> list:
    """The case columns that take more than one value."""
    return [c for c in case_columns if results[c].nunique(dropna=False) > 1]


def plot_sweep(results: pd.DataFrame, inputs: Sequence[str], figures: Sequence[str],
               path: Optional[str] = None, title: Optional[str] = None):
    """One panel per figure (row) and swept input (column): the figure of
    every run against the input, one colour per cycle. Returns the Figure."""
    from matplotlib.figure import Figure

    inputs = list(inputs) or ["case"]
    figures = list(figures)
    fig = Figure(figsize=(3.6 * len(inputs) + 1.0, 2.6 * len(figures) + 0.6),
                 constrained_layout=True)
    axes = np.atleast_2d(fig.subplots(len(figures), len(inputs), squeeze=False))
    ok = results[results["status"] == "ok"]
    for col, name in enumerate(inputs):
        categorical = not pd.api.types.is_numeric_dtype(results[name])
        labels = sorted(results[name].astype(str).unique()) if categorical else None
        for row, figure in enumerate(figures):
            ax = axes[row, col]
            for cycle, runs in ok.groupby("cycle", sort=False):
                x = (runs[name].astype(str).map(labels.index) if categorical else runs[name])
                ax.plot(x, runs[figure], "o", markersize=3, alpha=0.7, label=str(cycle))
            if categorical:
                ax.set_xticks(range(len(labels)), labels, rotation=30, fontsize=7)
            if row == len(figures) - 1:
                ax.set_xlabel(name)
            if col == 0:
                ax.set_ylabel(figure)
            ax.grid(True, alpha=0.3)
    axes[0, -1].legend(loc="best", fontsize=7, title="cycle", title_fontsize=7)
    fig.suptitle(title or "KIVRA_Battery sweep", fontsize=11)
    if path is not None:
        with AtomicFile(os.fspath(path)) as f:
            fig.savefig(f.path, format=Path(path).suffix[1:] or "png", dpi=100)
    return fig
