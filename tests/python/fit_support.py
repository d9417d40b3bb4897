"""A cell the fitter has never seen, and pulse tests of it made with the
model: the built-in set with SOC- and temperature-dependent changes to its
open-circuit voltage and every impedance table."""
import numpy as np
import pandas as pd

import kivra

TEMPERATURES_C = (10.0, 45.0)          # the built-in impedance temperature breakpoints
SOC_START = 0.8
CELL = {"n_series": 1.0}               # one cell: the voltage is the cell's
PULSES = """
Rest for 30 s
Repeat 4 {
  Repeat 2 {
    Discharge at 5C for 10 s
    Rest for 30 s
    Charge at 3.75C for 10 s
    Rest for 30 s
  }
  Discharge at 4C for 83.56 s  # down to the next tenth: 0.1 of the capacity less what the pulses took
  Rest for 30 s
}
"""
# Impedance factors, linear in SOC over the pulsed range (0.5 ... 0.8) and
# held beyond; (at 0.5, at 0.8) per temperature breakpoint.
TRUTH_FACTORS = {
    "rs": ((1.30, 1.10), (0.85, 0.75)),
    "r_long": ((1.40, 1.20), (0.90, 0.80)),
    "c_long": ((4.00, 3.50), (4.50, 4.00)),
    "r_short": ((0.80, 0.90), (0.70, 0.75)),
    "c_short": ((1.60, 1.40), (1.50, 1.30)),
}


def ocv_shift_V(soc):
    return 0.003 + 0.02 * (np.asarray(soc) - 0.5)


def truth_layout() -> dict:
    layout = kivra.ParameterSet.builtin().to_dict()
    imp = layout["impedance"]
    soc = np.clip(np.array(imp["soc"]), 0.5, 0.8)
    for key in list(imp):
        prefix = key.split("_discharge")[0].split("_charge")[0]
        if prefix not in TRUTH_FACTORS:
            continue
        table = np.array(imp[key])
        for k, (at_lo, at_hi) in enumerate(TRUTH_FACTORS[prefix]):
            table[k] *= (at_lo + (at_hi - at_lo) * (soc - 0.5) / 0.3)[:, None]
        imp[key] = table.tolist()
    shift = ocv_shift_V(layout["ocv"]["soc"])[:, None]
    for key in ("discharge_V", "charge_V"):
        layout["ocv"][key] = (np.array(layout["ocv"][key]) + shift).tolist()
    layout["name"] = "test cell"
    return layout


def logged_rows(time_s, current_A, fast_s=3.0, slow_ms=100) -> np.ndarray:
    """The rows a cycler logs: every millisecond for fast_s after each change
    of current, every slow_ms otherwise."""
    changed = np.flatnonzero(np.diff(current_A) != 0) + 1
    since = np.full(len(time_s), np.inf)
    last = np.searchsorted(changed, np.arange(len(time_s)), side="right") - 1
    has = last >= 0
    since[has] = time_s[has] - time_s[changed[last[has]]]
    ms = np.rint(time_s * 1000).astype(np.int64)
    keep = (since < fast_s) | (ms % slow_ms == 0)
    keep[0] = keep[-1] = True
    return keep


def measure(params, protocol_text, temp_C, soc_init, rng=None, noise_V=0.0,
            current_gain=1.0) -> pd.DataFrame:
    """A test as a cycler would record it: time, current (with a gain
    error), voltage (with Gaussian noise) and ambient temperature."""
    pack = kivra.Pack(params, soc_init=soc_init, temp_init_C=temp_C, ambient_temp_C=temp_C, **CELL)
    run = pack.run_protocol(kivra.Protocol(protocol_text), every=1)
    time_s, current = run.index.to_numpy(), run["batt_current_A"].to_numpy()
    keep = logged_rows(time_s, current)
    volts = run["batt_volts_V"].to_numpy()[keep]
    if noise_V:
        volts = volts + rng.normal(0.0, noise_V, len(volts))
    return pd.DataFrame({"time_s": time_s[keep], "current_A": current[keep] * current_gain,
                         "voltage_V": volts, "ambient_temp_C": temp_C})


def measure_cycle(params, cycle: pd.DataFrame, temp_C, soc_init, every=10) -> pd.DataFrame:
    pack = kivra.Pack(params, soc_init=soc_init, temp_init_C=temp_C, ambient_temp_C=temp_C, **CELL)
    run = pack.run(cycle, every=every)
    return pd.DataFrame({"time_s": run.index.to_numpy(), "current_A": run["batt_current_A"],
                         "voltage_V": run["batt_volts_V"], "ambient_temp_C": temp_C})


def time_constants(layout: dict, branch: str, direction: str) -> np.ndarray:
    imp = layout["impedance"]
    return (np.array(imp[f"r_{branch}_{direction}_ohm"])
            * np.array(imp[f"c_{branch}_{direction}_F"]))
