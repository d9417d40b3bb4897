"""kivra.fit against a cell it has never seen: pulse tests made with the
model from a changed built-in set, fitted back; the fitted set is compared
with the truth table by table and by the voltage it gives on a held-out
drive cycle."""
import subprocess

import numpy as np
import pytest

import kivra
from conftest import HOST
from fit_support import (CELL, PULSES, SOC_START, TEMPERATURES_C, measure, measure_cycle,
                         time_constants, truth_layout)
from kivra.fit import SplitRules, fit_cell

# Short rests: the test cell relaxes within a few seconds.
RULES = SplitRules(split_rest_s=25.0, keep_rest_s=15.0)
PULSED_SOC = (0.5, 0.6, 0.7, 0.8)     # the levels the pulses start from
PULSE_CURRENT_A = {"discharge": 5 * 4.4, "charge": 3.75 * 4.4}
HOLDOUT_SOC = 0.7
COVERED_OCV_SOC = (0.4, 0.5, 0.6, 0.7, 0.8)   # the data's SOC runs from 0.8 down to 0.4


def rows_of(breakpoints, socs):
    return [int(np.argmin(np.abs(np.asarray(breakpoints) - s))) for s in socs]


def at_pulses(layout, values, layer):
    """A [temperature][soc][current] table at the pulsed SOC breakpoints of
    one temperature layer, read at each direction's pulse current."""
    imp = layout["impedance"]
    rows = rows_of(imp["soc"], PULSED_SOC)
    return {d: np.array([np.interp(-i, imp["current_A"], np.asarray(values[d])[layer][r])
                         for r in rows]) for d, i in PULSE_CURRENT_A.items()}


def relative_errors(fitted, truth, layer):
    errors = {}
    for quantity in ("rs", "tau_long", "tau_short"):
        def table(layout, d):
            if quantity == "rs":
                return layout["impedance"][f"rs_{d}_ohm"]
            return time_constants(layout, quantity.split("_")[1], d)
        got = at_pulses(fitted, {d: table(fitted, d) for d in PULSE_CURRENT_A}, layer)
        want = at_pulses(truth, {d: table(truth, d) for d in PULSE_CURRENT_A}, layer)
        for d in PULSE_CURRENT_A:
            errors[f"{quantity} {d}"] = got[d] / want[d] - 1.0
    return errors


def ocv_errors_V(fitted, truth, temp_C, socs):
    ocv = truth["ocv"]
    column = ocv["temperature_C"].index(temp_C)
    rows = rows_of(ocv["soc"], socs)
    return np.array([fitted["ocv"]["discharge_V"][r][column] - ocv["discharge_V"][r][column]
                     for r in rows])


def holdout_cycle():
    cycle = kivra.profiles.default()
    cycle["current1_A"] *= 0.25          # a 4.4 Ah cell: the pack profile at a quarter
    return cycle


@pytest.fixture(scope="module")
def truth():
    return kivra.ParameterSet.from_dict(truth_layout())


@pytest.fixture(scope="module")
def noisy_fit(truth):
    rng = np.random.default_rng(20261221)
    tests = [measure(truth, PULSES, t, SOC_START, rng, noise_V=1e-3, current_gain=1.001)
             for t in TEMPERATURES_C]
    holdout = measure_cycle(truth, holdout_cycle(), 25.0, HOLDOUT_SOC)
    return fit_cell(tests, SOC_START, inputs=CELL, holdout=holdout, holdout_soc_init=HOLDOUT_SOC,
                    rules=RULES, workers=2)


def test_noisy_pulse_tests_give_the_truth_within_the_stated_bounds(noisy_fit, truth):
    figures = noisy_fit.figures()
    fitted_runs = figures[figures["fitted"]]
    assert len(fitted_runs) == 2 and (fitted_runs["rmse_mV"] <= 1.5).all(), figures
    assert figures[~figures["fitted"]]["rmse_mV"].item() <= 3.0, figures

    fitted, want = noisy_fit.params.to_dict(), truth.to_dict()
    for layer, temp in enumerate(TEMPERATURES_C):
        for name, error in relative_errors(fitted, want, layer).items():
            bound = 0.03 if name.startswith("rs") else 0.10
            assert np.all(np.abs(error) <= bound), (temp, name, error)
        ocv = ocv_errors_V(fitted, want, temp, COVERED_OCV_SOC)
        assert np.all(np.abs(ocv) <= 2e-3), (temp, ocv)


def test_fitted_set_passes_validation_and_runs_in_the_host(noisy_fit, tmp_path):
    path = tmp_path / "cell.json"
    noisy_fit.write(path)
    loaded = kivra.ParameterSet.load(path)
    assert loaded.to_json() == noisy_fit.params.to_json()
    ocv = loaded.to_dict()["ocv"]
    rows = rows_of(ocv["soc"], COVERED_OCV_SOC)
    for temp in TEMPERATURES_C:
        column = np.array(ocv["discharge_V"])[rows, ocv["temperature_C"].index(temp)]
        assert np.all(np.diff(column) > 0), (temp, column)
    run = subprocess.run([str(HOST), "--quiet", "--params", str(path), "--set", "n_series=1",
                          "--profile", "cc:4.4", "--duration", "5", "--format", "csv",
                          "--out", str(tmp_path / "host")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    host = np.loadtxt(tmp_path / "host" / "outputs.csv", delimiter=",", skiprows=1)
    pack = kivra.Pack(loaded, n_series=1).run("cc:4.4", duration=5)
    assert host[-1, 2] == pack["batt_volts_V"].iloc[-1]


def test_noise_free_data_recovers_the_truth(truth):
    temp = TEMPERATURES_C[1]
    data = measure(truth, PULSES, temp, SOC_START)
    result = fit_cell([data], SOC_START, inputs=CELL, rules=RULES, workers=2, tolerance=1e-10)
    assert result.figures()["rmse_mV"].item() < 1e-3
    fitted, want = result.params.to_dict(), truth.to_dict()
    for name, error in relative_errors(fitted, want, TEMPERATURES_C.index(temp)).items():
        assert np.all(np.abs(error) < 1e-3), (name, error)
    assert np.all(np.abs(ocv_errors_V(fitted, want, temp, COVERED_OCV_SOC)) < 1e-5)


@pytest.mark.parametrize("args, says", [
    (["{data}", "--out", "{out}"], "--soc-init"),
    (["{bad}", "--soc-init", "0.8", "--out", "{out}"], "no voltage column"),
])
def test_command_line_refuses_bad_input_with_status_2(tmp_path, args, says):
    from conftest import BUILD_DIR
    good = tmp_path / "good.csv"
    measure(None, "Rest for 1 s; Discharge at 1C for 1 s; Rest for 1 s", 25.0, 0.5).to_csv(
        good, index=False)
    bad = tmp_path / "bad.csv"
    bad.write_text(good.read_text().replace("voltage_V", "volts"))
    names = {"data": good, "bad": bad, "out": tmp_path / "out"}
    run = subprocess.run([str(BUILD_DIR / "kivra-fit")] + [a.format(**names) for a in args],
                         capture_output=True, text=True)
    assert run.returncode == 2 and says in run.stderr, run.stderr
    assert not (tmp_path / "out" / "cell.json").exists()


def test_dask_cluster_gives_the_same_set_as_threads(truth):
    one_level = "Rest for 30 s\nDischarge at 5C for 10 s\nRest for 30 s\nDischarge at 4C for 30 s\nRest for 30 s"
    data = measure(truth, one_level, 25.0, SOC_START)
    fits = [fit_cell([data], SOC_START, inputs=CELL, rules=RULES, groups=["ocv", "rs_discharge"],
                     client=client, workers=2) for client in (None, "local")]
    assert fits[0].params.to_json() == fits[1].params.to_json()
    assert fits[0].tests[0].refinement.evaluations > 1


def test_host_protocol_output_replays_exactly(tmp_path):
    """kivra-host's outputs.csv of a protocol, read as data, runs back
    through the model to the same voltage at every row, even though the
    steps end off its 10 ms row spacing."""
    protocol = "Rest for 1 s; Discharge at 2C until 3.2 V/cell; Rest for 2 s; Charge at 1C for 1.5 s"
    subprocess.run([str(HOST), "--quiet", "--protocol", protocol, "--set", "soc_init=0.3",
                    "--every", "10", "--format", "csv", "--out", str(tmp_path)], check=True)
    from kivra.fit import engine, read_csv
    data = read_csv(tmp_path / "outputs.csv")
    assert (~data.measured).sum() >= 2
    volts = engine.voltage_at_rows(None, data, {"soc_init": 0.3, "temp_init_C": 25.0})
    np.testing.assert_array_equal(volts[data.measured], data.voltage_V[data.measured])
