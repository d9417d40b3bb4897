"""kivra.Lanes against Packs: each lane's run is bit for bit that of a Pack
of its case and parameter set, whatever the other lanes do."""
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import kivra
from conftest import CYCLES, PARAMS, assert_same_bits, bits

# Five cases (not a multiple of the four lanes of a vector register) that
# charge and discharge in the same steps.
CASES = [
    {"soc_init": 0.5},
    {"soc_init": 0.9, "current2_A": -30.0},
    {"soc_init": 0.2, "current2_A": 45.0, "temp_init_C": 5.0},
    {"soc_init": 0.7, "ambient_temp_C": 40.0, "n_parallel": 2.0},
    {"soc_init": 0.99, "current2_A": -80.0, "temp_init_C": 40.0},
]


def _packs_run(cases, cycle, params=None, **options):
    check = options.pop("check_inputs", True)
    sets = params if isinstance(params, list) else [params] * len(cases)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kivra.CapacityWarning)
        return [kivra.Pack(p, check_inputs=check, **case).run(cycle, **options)
                for p, case in zip(sets, cases)]


def _assert_lanes_match(frame, expected):
    assert list(frame.index.names) == ["case", "time_s"]
    assert sorted(set(frame.index.get_level_values("case"))) == list(range(len(expected)))
    for i, pack_frame in enumerate(expected):
        assert_same_bits(frame.loc[i], pack_frame)
        np.testing.assert_array_equal(frame.attrs["ambient_temp_C"][i],
                                      pack_frame.attrs["ambient_temp_C"])


EDGE_CYCLE = pd.read_csv(CYCLES / "edge_values_cycle.csv", float_precision="round_trip")


@pytest.mark.parametrize("cycle, options", [
    (kivra.profiles.default(), dict(every=97, duration=40.0)),
    (kivra.profiles.default(), dict(every=1, duration=0.3, interp="linear")),
    # NaN, infinities and subnormals pass through unchecked lanes as through a Pack.
    (EDGE_CYCLE, dict(every=1, duration=0.2, check_inputs=False)),
], ids=["default_first_part", "default_linear_every_step", "edge_values_unchecked"])
def test_run_matches_packs_bit_for_bit(cycle, options):
    check = options.pop("check_inputs", True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kivra.CapacityWarning)
        lanes = kivra.Lanes(CASES, check_inputs=check)
        frame = lanes.run(cycle, **options)
    _assert_lanes_match(frame, _packs_run(CASES, cycle, check_inputs=check, **options))


def test_step_many_and_to_pack_continue_as_packs_do():
    rng = np.random.default_rng(7)
    defaults = np.array([v.default for v in kivra.INPUTS])
    block = np.tile(defaults, (300, len(CASES), 1))
    block[:, :, 0] = rng.uniform(-90.0, 90.0, size=(300, len(CASES)))  # current1_A
    lanes = kivra.Lanes(CASES)
    packs = [kivra.Pack(**case) for case in CASES]
    out = lanes.step_many(block)
    assert out.shape == (300, len(CASES), 13)
    for i, pack in enumerate(packs):
        np.testing.assert_array_equal(bits(out[:, i]), bits(pack.step_many(block[:, i])))

    cycle = {"time_s": [0.0, 0.4, 0.8], "current1_A": [60.0, -60.0, 10.0]}
    handed = lanes.to_pack(3)
    assert handed.steps == 300 and handed.inputs == packs[3].inputs
    assert_same_bits(handed.run(cycle, every=7), packs[3].run(cycle, every=7))
    # The lanes run on from where they were, as the other packs do.
    frame = lanes.run(cycle, every=7)
    for i in (0, 1, 2, 4):
        assert_same_bits(frame.loc[i], packs[i].run(cycle, every=7))


def test_parameter_sets_per_case():
    sets = [kivra.ParameterSet.load(PARAMS / "builtin.json"),
            kivra.ParameterSet.load(PARAMS / "builtin-scaled.json")]
    cases = [{"soc_init": 0.6, "capacity_Ah": 8.8}, {"soc_init": 0.6, "capacity_Ah": 8.8}]
    cycle = kivra.profiles.default()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kivra.CapacityWarning)
        frame = kivra.Lanes(cases, params=sets).run(cycle, every=500, duration=20.0)
    expected = _packs_run(cases, cycle, params=sets, every=500, duration=20.0)
    _assert_lanes_match(frame, expected)
    assert not frame.loc[0].equals(frame.loc[1])  # the scaled set is another cell

    other = kivra.ParameterSet.load(PARAMS / "example-20Ah-cell.json")
    with pytest.raises(ValueError, match="case 2 has other table sizes than case 0"):
        kivra.Lanes([{}, {}, {}], params=[sets[0], sets[1], other])


@pytest.mark.parametrize("call, error, match", [
    (lambda: kivra.Lanes([{"soc_init": 0.5}]).run({"time_s": [0.0, 1.0], "power_kW": [1.0, 1.0]}),
     ValueError, "power_kW"),
    (lambda: kivra.Lanes([{}, {"current1_A": 3.0}]).run({"time_s": [0.0, 1.0],
                                                     "current1_A": [1.0, 1.0]}),
     ValueError, "case 1 input current1_A: the cycle already gives it"),
    (lambda: kivra.Lanes([{"sco_init": 0.5}]), KeyError, "sco_init"),
    (lambda: kivra.Lanes([{}, {}], params=[None]), ValueError, "1 parameter sets for 2 cases"),
    (lambda: kivra.Lanes([{}, {}]).step_many(np.zeros((3, 3, 14))), ValueError, r"\(n, 2, 14\)"),
    (lambda: kivra.Lanes([{}]).to_pack(1), IndexError, "lane 1"),
])
def test_refusals(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_checked_lanes_refuse_a_bad_input_whole():
    lanes = kivra.Lanes([{}, {}, {}])
    block = np.tile(np.array([v.default for v in kivra.INPUTS]), (4, 3, 1))
    block[2, 1, 0] = np.nan
    with pytest.raises(ValueError, match="^row 2, case 1: current1_A = nan"):
        lanes.step_many(block)
    assert lanes.steps == 0
    cycle = {"time_s": [0.0, 0.05, 0.1], "ambient_temp_C": [20.0, np.inf, 20.0]}
    with pytest.raises(ValueError, match="^step 51, case 0: ambient_temp_C = inf"):
        lanes.run(cycle, every=10)


def test_cases_from_a_dataframe():
    frame = pd.DataFrame(CASES).fillna({"current2_A": 0.0, "temp_init_C": 25.0,
                                        "ambient_temp_C": 25.0, "n_parallel": 1.0})
    from_frame = kivra.Lanes(frame).inputs
    from_dicts = kivra.Lanes(CASES).inputs
    np.testing.assert_array_equal(bits(from_frame), bits(from_dicts))


CHILD = textwrap.dedent("""
    import signal, sys
    import kivra

    signal.signal(signal.SIGINT, signal.default_int_handler)
    lanes = kivra.Lanes([{"soc_init": 0.9}] * 6)
    print("running", flush=True)
    try:
        lanes.run({"time_s": [0.0, 100000.0], "current1_A": [2.0, 2.0]})
        sys.exit("the run was not interrupted")
    except KeyboardInterrupt:
        print(lanes.steps, flush=True)
    pack = lanes.to_pack(0)
    assert pack.steps == lanes.steps
    pack.step(current1_A=1.0)
    print("usable", flush=True)
""")


def test_ctrl_c_ends_a_run_and_leaves_the_lanes_usable():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    lines = out.splitlines()
    assert child.returncode == 0 and lines[-1:] == ["usable"], (out, err)
    assert 0 < int(lines[0]) < 100_000_000
