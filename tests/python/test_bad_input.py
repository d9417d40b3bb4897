"""Bad input: a Python exception naming what is wrong, before anything runs."""
import json
import re

import numpy as np
import pandas as pd
import pytest

import kivra

GOOD = {"time_s": [0.0, 1.0, 2.0], "current1_A": [10.0, 0.0, -10.0]}


def _with(**changes):
    cycle = dict(GOOD)
    for name, value in changes.items():
        if value is None:
            del cycle[name]
        else:
            cycle[name] = value
    return cycle


# name, run arguments, exception, text the message must contain
RUN_CASES = [
    ("no_time", dict(cycle=_with(time_s=None)), KeyError, "'time_s'"),
    ("unknown_column", dict(cycle=_with(curent1_A=[1, 2, 3])), KeyError, "'curent1_A'"),
    ("unknown_column_lists_valid", dict(cycle=_with(curent1_A=[1, 2, 3])), KeyError, "current1_A"),
    ("power_and_current", dict(cycle=_with(power_kW=[1.0, 2.0, 3.0])), ValueError, "'power_kW'"),
    ("strings", dict(cycle=_with(ambient_temp_C=["25", "25", "25"])), ValueError,
     "'ambient_temp_C'"),
    ("object_column", dict(cycle=pd.DataFrame(_with(soc_init=[0.5, "x", 0.5]))), ValueError,
     "'soc_init'"),
    ("booleans", dict(cycle=_with(n_parallel=[True, False, True])), ValueError, "'n_parallel'"),
    ("two_dimensional", dict(cycle=_with(current1_A=np.ones((3, 2)))), ValueError, "'current1_A'"),
    ("short_column", dict(cycle=_with(current1_A=[1.0, 2.0])), ValueError, "'current1_A' has 2 rows"),
    ("time_not_from_zero", dict(cycle=_with(time_s=[1.0, 2.0, 3.0])), ValueError, "start at 0"),
    ("time_goes_back", dict(cycle=_with(time_s=[0.0, 2.0, 1.0])), ValueError, "row 2"),
    ("time_nan", dict(cycle=_with(time_s=[0.0, np.nan, 2.0])), ValueError, "row 1"),
    ("time_inf", dict(cycle=_with(time_s=[0.0, 1.0, np.inf])), ValueError, "finite"),
    ("time_text", dict(cycle=_with(time_s=["0", "1", "2"])), ValueError, "'time_s'"),
    ("no_rows", dict(cycle={"time_s": [], "current1_A": []}), ValueError, "no rows"),
    ("not_a_cycle", dict(cycle=[[0.0, 1.0]]), TypeError, "DataFrame"),
    ("duplicate_column", dict(cycle=pd.DataFrame([[0.0, 1.0, 2.0]], columns=["time_s", "soc_init",
                                                                           "soc_init"])),
     ValueError, "'soc_init'"),
    ("interp", dict(cycle=GOOD, interp="cubic"), ValueError,
     "interp must be 'hold' or 'linear'; got 'cubic'"),
    ("power_limits", dict(cycle=GOOD, power_limits="cap"), ValueError,
     "power_limits must be 'clip' or 'ignore'; got 'cap'"),
    ("every_zero", dict(cycle=GOOD, every=0), ValueError, "every"),
    ("every_fraction", dict(cycle=GOOD, every=2.5), ValueError, "every"),
    ("duration_negative", dict(cycle=GOOD, duration=-1.0), ValueError, "duration"),
    ("duration_below_a_step", dict(cycle=GOOD, duration=0.0004), ValueError, "one step"),
    ("duration_nan", dict(cycle=GOOD, duration=float("nan")), ValueError, "duration"),
    ("duration_text", dict(cycle=GOOD, duration="10"), TypeError, "duration"),
    ("single_row_at_zero", dict(cycle={"time_s": [0.0], "current1_A": [5.0]}), ValueError,
     "duration="),
]


@pytest.mark.parametrize("name,arguments,error,text", RUN_CASES, ids=[c[0] for c in RUN_CASES])
def test_bad_run_is_refused_before_anything_runs(name, arguments, error, text):
    pack = kivra.Pack()
    with pytest.raises(error) as caught:
        pack.run(**arguments)
    assert text in str(caught.value)
    assert pack.steps == 0


@pytest.mark.parametrize("make,error,text", [
    (lambda: kivra.Pack(capacity=5.0), KeyError, "capacity_Ah"),
    (lambda: kivra.Pack(capacity_Ah="5"), TypeError, "'capacity_Ah'"),
    (lambda: kivra.Pack().step(ambient=3.0), KeyError, "'ambient'"),
    (lambda: kivra.Pack().set(soc_init=None), TypeError, "'soc_init'"),
    (lambda: kivra.Pack(params="no-such-cell.json"), OSError, "no-such-cell.json"),
    (lambda: kivra.Pack(params={"format_version": 2}), ValueError, "format_version"),
    (lambda: kivra.Pack(params=dict(kivra.ParameterSet.builtin().to_dict(), colour="red")),
     ValueError, "colour"),
    (lambda: kivra.Pack(params=42), TypeError, "params"),
], ids=["unknown_input", "text_input", "unknown_step_input", "none_input", "missing_params_file",
        "params_version", "params_unknown_key", "params_type"])
def test_bad_inputs_are_refused(make, error, text):
    with pytest.raises(error) as caught:
        make()
    assert text in str(caught.value)


def test_bad_parameter_file_names_the_key_path(tmp_path):
    layout = kivra.ParameterSet.builtin().to_dict()
    layout["ocv"]["soc"][1] = layout["ocv"]["soc"][0]
    path = tmp_path / "cell.json"
    path.write_text(json.dumps(layout))
    with pytest.raises(ValueError, match=r"ocv\.soc\[1\]"):
        kivra.Pack(params=path)


def test_deeply_nested_parameter_file_is_refused_with_its_place(tmp_path):
    path = tmp_path / "deep.json"
    path.write_text('{"ocv": ' + "[" * 100000 + '{"key": 1}' + "]" * 100000 + "}")
    with pytest.raises(ValueError, match=r"deep\.json: ocv(\[0\]){31}: nested deeper than 32 "
                                         r"levels \(line 1, column 40\)"):
        kivra.ParameterSet.load(path)


def test_non_finite_inputs_pass_through_unchecked():
    df = kivra.Pack(current1_A=float("nan"), check_inputs=False).run(
        {"time_s": [0.0, 0.001], "ambient_temp_C": [np.inf, -np.inf]}, duration=0.003)
    assert np.isnan(df["batt_current_A"]).all()
    assert np.isnan(df["batt_heat_W"].iloc[0])


def test_option_names_are_those_kivra_host_takes(tmp_path):
    hold = kivra.Pack().run(GOOD)
    zoh = kivra.Pack().run(GOOD, interp="zoh")
    assert hold.equals(zoh)
    path = tmp_path / "cycle.csv"
    path.write_text("time_s\tcurrent1_A\n0\t5\n1\t0\n")
    assert kivra.profiles.read_cycle_file(path, delimiter="tab").equals(
        kivra.profiles.read_cycle_file(path, delimiter="\t"))
    with pytest.raises(ValueError, match=re.escape("delimiter must be ',', ';' or 'tab'; got '|'")):
        kivra.profiles.read_cycle_file(path, delimiter="|")
