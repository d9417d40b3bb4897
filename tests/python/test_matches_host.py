"""Pack.run against kivra-host, which drives the library's exports: the same
cycles give the same doubles."""
import ctypes

import numpy as np
import pandas as pd
import pytest

import kivra
from conftest import CYCLES, MODULE, PARAMS, assert_same_bits, bits, run_host

# Rows of equal time are a step change; the ambient ramps with linear interpolation.
STEP_CHANGES = pd.DataFrame({
    "time_s": [0.0, 1.0, 1.0, 1.0, 2.5, 4.0],
    "current1_A": [20.0, 90.0, -70.0, 35.0, 0.0, -10.0],
    "ambient_temp_C": [25.0, 25.0, 10.0, 10.0, 50.0, 50.0],
})
POWER_CYCLE = pd.DataFrame({
    "time_s": [0.0, 2.0, 5.0, 9.0, 12.0],
    "power_kW": [0.5, 1.2, -0.8, 0.0, 2.0],
    "ambient_temp_C": [25.0, 30.0, 35.0, 40.0, 20.0],
})


def _csv_case(name):
    return lambda tmp: (pd.read_csv(CYCLES / name, float_precision="round_trip"),
                        ["--cycle", str(CYCLES / name)])


def _frame_case(frame):
    def make(tmp):
        path = tmp / "cycle.csv"
        frame.to_csv(path, index=False, float_format="%.17g")
        return frame, ["--cycle", str(path)]
    return make


# name, cycle maker, Pack inputs, run options
CASES = [
    ("default_profile_sampled", lambda tmp: (kivra.profiles.default(), ["--profile", "default"]),
     {}, dict(every=997)),
    # NaN and infinities pass, as the host passes them, in an unchecked Pack.
    ("edge_values_every_step", _csv_case("edge_values_cycle.csv"), {},
     dict(every=1, duration=0.2, check_inputs=False)),
    ("cold_hot_full_empty", _csv_case("drive_cycle.csv"), {}, dict(every=3, duration=6.0)),
    ("power_linear_capacity_set", _frame_case(POWER_CYCLE), {"capacity_Ah": 5.0, "soc_init": 0.3},
     dict(every=7, duration=15.0, interp="linear")),
    ("step_changes_linear", _frame_case(STEP_CHANGES), {"n_parallel": 2.0},
     dict(every=13, duration=5.0, interp="linear")),
    ("power_over_the_limits", _frame_case(pd.DataFrame({"time_s": [0.0, 3.0, 6.0],
                                                        "power_kW": [12.0, -15.0, 60.0]})),
     {}, dict(every=50, duration=9.0, power_limits="ignore")),
    ("params_20Ah_cell", lambda tmp: (kivra.profiles.default(), ["--profile", "default"]),
     {"capacity_Ah": 20.0}, dict(every=1009, duration=600.0, params=PARAMS / "example-20Ah-cell.json")),
    ("hppc_start", lambda tmp: (kivra.profiles.hppc(), ["--profile", "hppc"]), {},
     dict(every=101, duration=400.0)),
    # A profile name or a file path, and both sides' default row interval.
    ("profile_name_default_rows", lambda tmp: ("default", ["--profile", "default"]), {},
     dict(duration=90.0)),
    ("cc_profile_name", lambda tmp: ("cc:6.6", ["--profile", "cc:6.6"]), {}, dict(every=250)),
    ("cycle_file_path", lambda tmp: (CYCLES / "drive_cycle.csv",
                                     ["--cycle", str(CYCLES / "drive_cycle.csv")]), {},
     dict(duration=6.0)),
]


def _host_options(inputs, options):
    args = [a for name, value in inputs.items() for a in ("--set", f"{name}={value!r}")]
    if "params" in options:
        args += ["--params", str(options["params"])]
    if "every" in options:
        args += ["--every", str(options["every"])]
    args += ["--interp", options.get("interp", "hold"),
             "--power-limits", options.get("power_limits", "clip")]
    if "duration" in options:
        args += ["--duration", repr(options["duration"])]
    return args


@pytest.mark.parametrize("name,make,inputs,options", CASES, ids=[c[0] for c in CASES])
def test_run_matches_host(tmp_path, name, make, inputs, options):
    cycle, source = make(tmp_path)
    expected = run_host(tmp_path / "host", *source, *_host_options(inputs, options))
    run_options = dict(options)
    pack = kivra.Pack(run_options.pop("params", None),
                      check_inputs=run_options.pop("check_inputs", True), **inputs)
    actual = pack.run(cycle, **run_options)
    assert_same_bits(actual, expected)
    # The run's figures, printed as the host prints its summary.
    assert pack.summary_text in (tmp_path / "host" / "stdout.txt").read_text()


def test_summary_agrees_with_the_outputs():
    cycle = pd.read_csv(CYCLES / "drive_cycle.csv", float_precision="round_trip")
    pack = kivra.Pack()
    df = pack.run(cycle, duration=6.0, every=1)
    s = pack.summary
    assert s["steps"] == 6000 and len(df) == 6001
    assert s["soc_start"] == df["ees_SOC"].iloc[0] and s["soc_end"] == df["ees_SOC"].iloc[-1]
    # The first row's voltage is the model's held start value, not a result.
    assert s["volts_min_V"] == df["batt_volts_V"].iloc[1:].min()
    assert s["volts_max_V"] == df["batt_volts_V"].iloc[1:].max()
    assert s["temp_max_C"] == df["batt_temp_C"].max()
    current = df["batt_current_A"].iloc[:-1]
    assert s["discharged_Ah"] == pytest.approx(current.clip(lower=0).sum() * 0.001 / 3600, rel=1e-12)
    assert s["charged_Ah"] == pytest.approx(-current.clip(upper=0).sum() * 0.001 / 3600, rel=1e-12)
    empty = (df["ees_SOC"] <= 0.0).to_numpy()
    assert s["counter_empty_s"] > 0.0
    assert s["counter_empty_s"] == pytest.approx(empty[:-1].sum() * 0.001, abs=1e-9)


def test_step_loop_matches_exports(tmp_path, monkeypatch):
    """A co-simulation loop of Pack.step calls against gt_sim_advance called
    directly, with inputs that change every step."""
    monkeypatch.chdir(tmp_path)  # gt_sim_terminate writes its result file here
    lib = ctypes.CDLL(str(MODULE))
    doubles = ctypes.POINTER(ctypes.c_double)
    lib.gt_sim_advance.argtypes = [doubles, ctypes.c_int32, doubles, ctypes.c_int32, doubles]
    rng = np.random.default_rng(7)
    pack = kivra.Pack(capacity_Ah=3.0, soc_init=0.95)
    inputs = (ctypes.c_double * 14)(*[pack.inputs[n] for n in kivra.variables.INPUT_NAMES])
    outputs = (ctypes.c_double * 13)()
    step = ctypes.c_double()
    assert lib.gt_sim_initialize() == 0
    expected, actual = [], []
    for k in range(3000):
        current, ambient = rng.uniform(-60.0, 90.0), rng.uniform(-20.0, 60.0)
        inputs[0], inputs[3] = current, ambient
        assert lib.gt_sim_advance(inputs, 14, outputs, 13, ctypes.byref(step)) == 0
        expected.append(list(outputs))
        actual.append(list(pack.step(current1_A=current, ambient_temp_C=ambient).values()))
    lib.gt_sim_terminate()
    np.testing.assert_array_equal(bits(actual), bits(expected))
    assert pack.steps == 3000
