"""The fit's report: fit.png (measured against simulated voltage over every
run, and the residuals), tables.png (the fitted tables against the
template's) and report.md (the figures, the pulses found and the tables)."""
from __future__ import annotations

import os
from pathlib import Path
from typing import List

import numpy as np

from ..files import AtomicFile, write_text
from .tables import Template

BRANCH_TABLES = (("rs", "series resistance", "mΩ"), ("tau_long", "long RC time constant", "s"),
                 ("tau_short", "short RC time constant", "s"))


def _figure(rows: int, cols: int, size):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt.subplots(rows, cols, figsize=size, squeeze=False)


def _save(fig, path: Path) -> None:
    with AtomicFile(os.fspath(path)) as f:
        fig.savefig(f.path, format="png", dpi=100)
    import matplotlib.pyplot as plt
    plt.close(fig)


def _series_figure(result, path: Path) -> None:
    runs = result.comparisons
    fig, axes = _figure(2 * len(runs), 1, (12, 3.2 * 2 * len(runs)))
    for k, c in enumerate(runs):
        top, bottom = axes[2 * k][0], axes[2 * k + 1][0]
        kind = "fitted" if c.fitted else "held out"
        top.plot(c.time_s, c.measured_V, color="tab:grey", lw=1.4, label="measured")
        top.plot(c.time_s, c.simulated_V, color="tab:blue", lw=0.7, label="fitted set")
        top.set_title(f"{Path(c.name).name} at {c.temperature_C:g} °C ({kind}): "
                      f"RMSE {c.rmse_V * 1e3:.3f} mV, max {c.max_error_V * 1e3:.3f} mV per cell",
                      fontsize=10)
        top.set_ylabel("cell voltage [V]")
        top.legend(loc="lower left", fontsize=8)
        bottom.plot(c.time_s, c.error_V * 1e3, color="tab:red", lw=0.4)
        bottom.axhline(0.0, color="k", lw=0.5)
        bottom.set_ylabel("simulated − measured [mV]")
        bottom.set_xlabel("time [s]")
    fig.tight_layout()
    _save(fig, path)


def branch_values(layout: dict, table: str, direction: str, temp_C: float,
                  current_A: float) -> np.ndarray:
    """A table over the impedance SOC breakpoints at one temperature and
    branch current: series resistance (mΩ) or an RC time constant (s)."""
    t = Template(layout)
    if table == "rs":
        return np.array([t.impedance_at(f"rs_{direction}_ohm", temp_C, s, current_A)
                         for s in t.imp_soc]) * 1e3
    branch = table.split("_")[1]
    return np.array([t.impedance_at(f"r_{branch}_{direction}_ohm", temp_C, s, current_A)
                     * t.impedance_at(f"c_{branch}_{direction}_F", temp_C, s, current_A)
                     for s in t.imp_soc])


def pulse_current(test, direction: str) -> float:
    values = [abs(p.current_A) for p in test.pulses if p.direction == direction]
    return float(np.median(values)) if values else 0.0


def _ocv_span(breakpoints: np.ndarray, covered) -> slice:
    """The covered breakpoints and one more on each side."""
    if not covered:
        return slice(None)
    lo = max(int(np.searchsorted(breakpoints, min(covered))) - 1, 0)
    hi = int(np.searchsorted(breakpoints, max(covered))) + 2
    return slice(lo, hi)


def _tables_figure(result, path: Path) -> None:
    sets = [("template", result.template.to_dict(), "tab:grey", "--"),
            ("first estimate", result.first.to_dict(), "tab:orange", ":"),
            ("fitted", result.params.to_dict(), "tab:blue", "-")]
    tests = result.tests
    fig, axes = _figure(len(tests), 7, (24, 3.4 * len(tests)))
    for row, test in enumerate(tests):
        temp = test.data.temperature_C
        ax = axes[row][0]
        span = _ocv_span(Template(result.params.to_dict()).ocv_soc, test.covered_ocv_soc)
        for label, layout, colour, style in sets:
            t = Template(layout)
            ax.plot(t.ocv_soc[span], t.ocv_column(temp)[span], style, color=colour, label=label)
        ax.plot(test.covered_ocv_soc, Template(result.params.to_dict()).ocv_at(
            temp, np.array(test.covered_ocv_soc)), "o", color="tab:blue", ms=3)
        ax.set_title(f"{temp:g} °C: discharge OCV", fontsize=9)
        ax.set_xlabel("SOC")
        ax.set_ylabel("V")
        ax.legend(fontsize=7)
        col = 1
        for table, title, unit in BRANCH_TABLES:
            for direction in ("discharge", "charge"):
                ax = axes[row][col]
                col += 1
                current = pulse_current(test, direction)
                for label, layout, colour, style in sets:
                    t = Template(layout)
                    ax.plot(t.imp_soc, branch_values(layout, table, direction, temp, current),
                            style, color=colour, label=label)
                fitted = np.isin(Template(layout).imp_soc, test.fitted_imp_soc)
                ax.plot(Template(layout).imp_soc[fitted],
                        branch_values(layout, table, direction, temp, current)[fitted],
                        "o", color="tab:blue", ms=3)
                ax.set_title(f"{temp:g} °C: {title}, {direction} at {current:.3g} A", fontsize=9)
                ax.set_xlabel("SOC")
                ax.set_ylabel(unit)
    fig.tight_layout()
    _save(fig, path)


def _markdown(result) -> str:
    lines: List[str] = [f"# Fit of {result.params.name}", ""]
    lines += [f"Template: {result.template.name or 'unnamed'}. Tables fitted: "
              f"{', '.join(result.groups)}. Wall time {result.seconds:.1f} s on "
              f"{result.workers} worker(s).", ""]
    lines += ["| run | °C | fitted | rows | RMSE [mV/cell] | max error [mV/cell] |",
              "|---|---|---|---|---|---|"]
    for c in result.comparisons:
        lines.append(f"| {Path(c.name).name} | {c.temperature_C:g} | "
                     f"{'yes' if c.fitted else 'held out'} | {len(c.time_s)} | "
                     f"{c.rmse_V * 1e3:.3f} | {c.max_error_V * 1e3:.3f} |")
    lines += ["", "![measured and simulated voltage](fit.png)", ""]
    for test in result.tests:
        r = test.refinement
        lines += [f"## {Path(test.data.name).name} at {test.data.temperature_C:g} °C", "",
                  f"- {len(test.pulses)} pulses; impedance fitted at SOC "
                  f"{', '.join(f'{s:g}' for s in test.fitted_imp_soc) or '-'}; open-circuit "
                  f"voltage at SOC {', '.join(f'{s:g}' for s in test.covered_ocv_soc) or '-'}",
                  f"- least squares: {r.evaluations} model evaluations, {len(r.x)} unknowns, "
                  f"RMSE {r.rmse_V * 1e3:.3f} mV per cell on the fitted rows ({r.status})", ""]
        temp = test.data.temperature_C
        lines += ["| SOC | " + " | ".join(f"{title} {d} [{unit}] (template → fitted)"
                                          for table, title, unit in BRANCH_TABLES
                                          for d in ("discharge", "charge")) + " |",
                  "|---" * 7 + "|"]
        template, fitted = result.template.to_dict(), result.params.to_dict()
        soc = Template(fitted).imp_soc
        columns = []
        for table, _, _ in BRANCH_TABLES:
            for d in ("discharge", "charge"):
                current = pulse_current(test, d)
                columns.append((branch_values(template, table, d, temp, current),
                                branch_values(fitted, table, d, temp, current)))
        for i, s in enumerate(soc):
            if s in test.fitted_imp_soc:
                lines.append(f"| {s:g} | " + " | ".join(f"{a[i]:.4g} → {b[i]:.4g}"
                                                        for a, b in columns) + " |")
        lines.append("")
    lines += ["![fitted tables against the template](tables.png)", ""]
    return "\n".join(lines)


def write_report(result, out_dir) -> str:
    """Writes the report into out_dir; returns the Markdown file's path."""
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    _series_figure(result, out / "fit.png")
    _tables_figure(result, out / "tables.png")
    path = out / "report.md"
    write_text(path, _markdown(result))
    return os.fspath(path)
