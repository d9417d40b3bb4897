#!/usr/bin/python3
"""Draws a parameter set's curves and maps as one PNG.

usage: /usr/bin/python3 tools/plot_params.py SET.json -o SET.png

Panels: open-circuit voltage over SOC (one line per temperature, discharge
solid, charge dashed); series resistance over SOC at a few currents (first
temperature layer solid, last dashed); the long- and short-term RC time
constants; the discharge and charge power maps; the power-limit factors over
temperature and SOC; the charge efficiency.
"""
import argparse
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for group in ("ocv", "impedance", "power_limit", "power_factor_temperature",
                  "power_factor_soc_discharge", "power_factor_soc_charge", "charge_efficiency"):
        if group not in data:
            sys.exit(f"{path}: no '{group}' (write a complete set with kivra-host --write-params)")
    return data


def ocv_panel(ax, ocv):
    soc = np.array(ocv["soc"])
    temps = ocv["temperature_C"]
    dis = np.array(ocv["discharge_V"])  # [soc][temperature]
    chg = np.array(ocv["charge_V"])
    colours = plt.cm.coolwarm(np.linspace(0, 1, len(temps)))
    for j, t in enumerate(temps):
        ax.plot(soc, dis[:, j], color=colours[j], label=f"{t:g} °C")
        ax.plot(soc, chg[:, j], color=colours[j], linestyle="--")
    ax.set_title("Cell open-circuit voltage (solid discharge, dashed charge)")
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("voltage [V]")
    ax.legend(fontsize=7, ncol=2)


def currents_to_show(current):
    picks = sorted({0, len(current) // 2, len(current) - 1})
    return picks


def impedance_panel(ax, imp, keys, title, ylabel, scale=1.0):
    soc = np.array(imp["soc"])
    current = imp["current_A"]
    temps = imp["temperature_C"]
    styles = ["-", "--"]
    for key, colour in zip(keys, ("tab:blue", "tab:red")):
        grid = np.array(imp[key]) * scale  # [temperature][soc][current]
        for layer, style in zip((0, len(temps) - 1), styles):
            for i in currents_to_show(current):
                ax.plot(soc, grid[layer, :, i], color=colour, linestyle=style,
                        alpha=0.4 + 0.6 * i / max(1, len(current) - 1),
                        label=f"{key.split('_')[-2]} {current[i]:g} A, {temps[layer]:g} °C")
    ax.set_title(title)
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel(ylabel)
    ax.legend(fontsize=6, ncol=2)


def time_constant_panel(ax, imp):
    soc = np.array(imp["soc"])
    current = imp["current_A"]
    i = len(current) - 1
    for branch, colour in (("long", "tab:green"), ("short", "tab:purple")):
        for direction, style in (("discharge", "-"), ("charge", "--")):
            r = np.array(imp[f"r_{branch}_{direction}_ohm"])[0, :, i]
            c = np.array(imp[f"c_{branch}_{direction}_F"])[0, :, i]
            ax.plot(soc, r * c, color=colour, linestyle=style, label=f"{branch}, {direction}")
    ax.set_title(f"RC time constants at {current[i]:g} A, {imp['temperature_C'][0]:g} °C")
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("R·C [s]")
    ax.legend(fontsize=7)


def map_panel(fig, ax, group, key, title, unit):
    values = np.array(group[key])  # [soc][temperature]
    mesh = ax.pcolormesh(group["temperature_C"], group["soc"], values, shading="nearest",
                         cmap="viridis")
    fig.colorbar(mesh, ax=ax, label=unit)
    ax.set_title(title)
    ax.set_xlabel("temperature [°C]")
    ax.set_ylabel("SOC [-]")


def factor_panel(ax, data):
    ft = data["power_factor_temperature"]
    ax.plot(ft["temperature_C"], ft["discharge"], color="tab:purple", label="discharge")
    ax.plot(ft["temperature_C"], ft["charge"], color="tab:cyan", label="charge")
    ax.set_title("Power-limit factor over temperature")
    ax.set_xlabel("temperature [°C]")
    ax.set_ylabel("factor [-]")
    ax.legend(fontsize=7)


def soc_factor_panel(ax, data):
    for key, colour in (("power_factor_soc_discharge", "tab:purple"),
                        ("power_factor_soc_charge", "tab:cyan")):
        curve = data[key]
        soc = [0.0] + list(curve["soc"]) + [1.0]
        factor = [curve["factor"][0]] + list(curve["factor"]) + [curve["factor"][-1]]
        ax.plot(soc, factor, color=colour, label=key.split("_")[-1])
    ax.set_title("Power-limit factor over SOC (held beyond the ends)")
    ax.set_xlabel("SOC [-]")
    ax.set_ylabel("factor [-]")
    ax.legend(fontsize=7)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("set", help="parameter set (JSON)")
    parser.add_argument("-o", "--output", required=True, help="PNG to write")
    args = parser.parse_args()
    data = load(args.set)

    fig, axes = plt.subplots(3, 3, figsize=(17, 13))
    ocv_panel(axes[0, 0], data["ocv"])
    impedance_panel(axes[0, 1], data["impedance"], ("rs_discharge_ohm", "rs_charge_ohm"),
                    "Cell series resistance (solid first, dashed last temperature)",
                    "resistance [mΩ]", scale=1000.0)
    time_constant_panel(axes[0, 2], data["impedance"])
    map_panel(fig, axes[1, 0], data["power_limit"], "discharge_W",
              "Discharge power per cell", "power [W]")
    map_panel(fig, axes[1, 1], data["power_limit"], "charge_W", "Charge power per cell", "power [W]")
    map_panel(fig, axes[1, 2], data["charge_efficiency"], "efficiency",
              "Coulombic efficiency while charging", "efficiency [-]")
    factor_panel(axes[2, 0], data)
    soc_factor_panel(axes[2, 1], data)
    axes[2, 2].axis("off")
    limit = data["charge_limit_As"]
    lines = [data.get("name", "(no name)"), "",
             "charge limit: " + (limit if isinstance(limit, str) else f"{limit:.17g} A·s"),
             f"thermal-mass floor: {data['thermal_mass_floor_JK']:g} J/K",
             f"heat-lag time constant: {data['heat_lag_time_constant_s']:g} s"]
    axes[2, 2].text(0.0, 1.0, "\n".join(lines), va="top", fontsize=10, wrap=True)
    fig.suptitle(f"Parameter set: {args.set}")
    fig.tight_layout(rect=(0, 0, 1, 0.97))
    fig.savefig(args.output, dpi=90)


if __name__ == "__main__":
    main()
