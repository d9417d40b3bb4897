#!/usr/bin/python3
"""Draws a parameter set's curves and maps as one PNG.

usage: /usr/bin/python3 tools/plot_params.py SET.json -o SET.png

Nine panels, per cell: open-circuit voltage over SOC (colour: temperature;
discharge solid, charge dashed); series resistance on discharge and on
charge over SOC (colour: current, solid the lowest and dashed the highest
temperature of the table, one line when they are equal); the RC time constants; the discharge and charge
power maps and the charge efficiency over temperature and SOC (drawn
between their breakpoints, which are marked); the power-limit factors over
temperature and over SOC. The set's name, description and scalar values
head the page.
"""
import argparse
import json
import os
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

LEGEND = {"fontsize": 8, "framealpha": 0.85}


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for group in ("ocv", "impedance", "power_limit", "power_factor_temperature",
                  "power_factor_soc_discharge", "power_factor_soc_charge", "charge_efficiency"):
        if group not in data:
            sys.exit(f"{path}: no '{group}' (write a complete set with kivra-host --write-params)")
    return data


def temperature_colours(temps):
    norm = matplotlib.colors.Normalize(min(temps), max(temps) if max(temps) > min(temps)
                                       else min(temps) + 1.0)
    return matplotlib.cm.ScalarMappable(norm=norm, cmap="coolwarm")


def ocv_panel(fig, ax, ocv):
    soc = np.array(ocv["soc"])
    temps = ocv["temperature_C"]
    dis = np.array(ocv["discharge_V"])  # [soc][temperature]
    chg = np.array(ocv["charge_V"])
    colours = temperature_colours(temps)
    for j, t in enumerate(temps):
        ax.plot(soc, dis[:, j], color=colours.to_rgba(t), linewidth=1.2)
        ax.plot(soc, chg[:, j], color=colours.to_rgba(t), linewidth=1.2, linestyle="--")
    bar = fig.colorbar(colours, ax=ax, ticks=temps, pad=0.02)
    bar.set_label("temperature [°C]")
    bar.ax.tick_params(labelsize=7)
    ax.legend(handles=[Line2D([], [], color="black", label="discharge"),
                       Line2D([], [], color="black", linestyle="--", label="charge")],
              loc="lower right", **LEGEND)
    ax.set_title("Open-circuit voltage per cell")
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("voltage [V]")
    ax.set_xlim(soc[0], soc[-1])


def picked_currents(current):
    return sorted({0, len(current) // 2, len(current) - 1})


def resistance_panel(ax, imp, key, title):
    soc = np.array(imp["soc"])
    current = imp["current_A"]
    temps = imp["temperature_C"]
    grid = np.array(imp[key]) * 1000.0  # [temperature][soc][current], in mΩ
    picks = picked_currents(current)
    colours = plt.cm.viridis(np.linspace(0.0, 0.85, len(picks)))
    labels = {0: f"{temps[0]:g} °C", len(temps) - 1: f"{temps[-1]:g} °C"}
    if np.array_equal(grid[0], grid[-1]):
        # One curve stands for both: a dashed copy would hide under it.
        labels = {0: f"{temps[0]:g} °C" + (f" to {temps[-1]:g} °C: equal" if len(temps) > 1 else "")}
    layers = list(zip(labels, ("-", "--")))
    for i, colour in zip(picks, colours):
        for layer, style in layers:
            ax.plot(soc, grid[layer, :, i], color=colour, linestyle=style, linewidth=1.2)
    handles = [Line2D([], [], color=c, label=f"{current[i]:g} A") for i, c in zip(picks, colours)]
    handles += [Line2D([], [], color="black", linestyle=style, label=labels[layer])
                for layer, style in layers]
    ax.legend(handles=handles, ncol=2, loc="best", **LEGEND)
    ax.set_title(title)
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("resistance [mΩ]")
    ax.set_xlim(soc[0], soc[-1])


def time_constant_panel(ax, imp):
    soc = np.array(imp["soc"])
    current = imp["current_A"]
    i = len(current) - 1
    for branch, colour in (("long", "tab:green"), ("short", "tab:purple")):
        for direction, style in (("discharge", "-"), ("charge", "--")):
            r = np.array(imp[f"r_{branch}_{direction}_ohm"])[0, :, i]
            c = np.array(imp[f"c_{branch}_{direction}_F"])[0, :, i]
            ax.plot(soc, r * c, color=colour, linestyle=style, linewidth=1.2,
                    label=f"{branch} RC, {direction}")
    ax.set_title(f"RC time constants at {current[i]:g} A, {imp['temperature_C'][0]:g} °C")
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("R·C [s]")
    ax.set_xlim(soc[0], soc[-1])
    ax.legend(loc="best", **LEGEND)


def map_panel(fig, ax, group, key, title, label):
    temps = np.array(group["temperature_C"], dtype=float)
    soc = np.array(group["soc"], dtype=float)
    values = np.array(group[key], dtype=float)  # [soc][temperature]
    # Between breakpoints the tables interpolate: shade linearly between
    # them, never beyond the outermost ones.
    shading = "gouraud" if len(temps) > 1 and len(soc) > 1 else "nearest"
    mesh = ax.pcolormesh(temps, soc, values, shading=shading, cmap="viridis")
    t, s = np.meshgrid(temps, soc)
    ax.plot(t.ravel(), s.ravel(), linestyle="none", marker="o", markersize=2.5,
            markerfacecolor="white", markeredgecolor="black", markeredgewidth=0.5,
            label="breakpoints")
    fig.colorbar(mesh, ax=ax, label=label, pad=0.02)
    ax.set_title(title)
    ax.set_xlabel("temperature [°C]")
    ax.set_ylabel("SOC [-]")


def factor_panel(ax, data):
    ft = data["power_factor_temperature"]
    ax.plot(ft["temperature_C"], ft["discharge"], color="tab:purple", marker=".",
            label="discharge")
    ax.plot(ft["temperature_C"], ft["charge"], color="tab:cyan", marker=".", label="charge")
    ax.set_title("Power-limit factor over temperature")
    ax.set_xlabel("temperature [°C]")
    ax.set_ylabel("factor [-]")
    ax.legend(loc="best", **LEGEND)


def soc_factor_panel(ax, data):
    for key, colour, name in (("power_factor_soc_discharge", "tab:purple", "discharge"),
                              ("power_factor_soc_charge", "tab:cyan", "charge")):
        curve = data[key]
        soc = [0.0] + list(curve["soc"]) + [1.0]
        factor = [curve["factor"][0]] + list(curve["factor"]) + [curve["factor"][-1]]
        ax.plot(soc, factor, color=colour, label=name)
        ax.plot(curve["soc"], curve["factor"], color=colour, marker=".", linestyle="none")
    ax.set_title("Power-limit factor over SOC (held beyond the ends)")
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("factor [-]")
    ax.set_xlim(0.0, 1.0)
    ax.legend(loc="center", **LEGEND)


def heading(data, path):
    limit = data["charge_limit_As"]
    limit = (f"{limit / 3600.0:.4g} Ah ({limit:.6g} A·s)" if not isinstance(limit, str)
             else limit.replace("_", " "))
    facts = (f"charge limit: {limit}   ·   thermal-mass floor: "
             f"{data['thermal_mass_floor_JK']:g} J/K   ·   heat-lag time constant: "
             f"{data['heat_lag_time_constant_s']:g} s   ·   file: {os.path.basename(path)}")
    description = textwrap.fill(textwrap.shorten(data.get("description", ""), width=330,
                                                 placeholder=" …"), width=170)
    return data.get("name", "(no name)"), description, facts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("set", help="parameter set (JSON)")
    parser.add_argument("-o", "--output", required=True, help="PNG to write")
    args = parser.parse_args()
    data = load(args.set)

    fig, axes = plt.subplots(3, 3, figsize=(17, 13), layout="constrained")
    imp = data["impedance"]
    ocv_panel(fig, axes[0, 0], data["ocv"])
    resistance_panel(axes[0, 1], imp, "rs_discharge_ohm", "Series resistance per cell, discharge")
    resistance_panel(axes[0, 2], imp, "rs_charge_ohm", "Series resistance per cell, charge")
    time_constant_panel(axes[1, 0], imp)
    map_panel(fig, axes[1, 1], data["power_limit"], "discharge_W",
              "Discharge power limit per cell", "power [W]")
    map_panel(fig, axes[1, 2], data["power_limit"], "charge_W",
              "Charge power limit per cell", "power [W]")
    map_panel(fig, axes[2, 0], data["charge_efficiency"], "efficiency",
              "Coulombic efficiency while charging", "efficiency [-]")
    factor_panel(axes[2, 1], data)
    soc_factor_panel(axes[2, 2], data)
    name, description, facts = heading(data, args.set)
    fig.suptitle(f"Cell parameters: {name}\n{description}\n{facts}", fontsize=11)
    fig.savefig(args.output, dpi=90)


if __name__ == "__main__":
    main()
