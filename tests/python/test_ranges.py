"""Inputs out of range: ValueError naming the input, the Pack as it was, the
next step that of a run that never saw the value; check_inputs=False passes
them as the host does. A capacity the cell does not follow warns in every
door of the package."""
import math
import warnings

import numpy as np
import pytest

import kivra
from conftest import PARAMS, assert_same_bits, run_host

NAN, INF = math.nan, math.inf
PULSES = {"time_s": [0.0, 0.5, 1.0], "current1_A": [40.0, -30.0, 10.0]}

# input, value, words of the range in the message
REFUSED = [
    ("n_series", 0.0, "a whole number from 1 to 2147483647"),
    ("n_series", 8.5, "a whole number from 1 to 2147483647"),
    ("n_parallel", -1.0, "a whole number from 1 to 2147483647"),
    ("capacity_Ah", 0.0, "a finite number > 0"),
    ("soc_init", 1.5, "a finite number from 0 to 1"),
    ("thermal_mass_JK", -1.0, "a finite number > 0"),
    ("heat_cond_WK", -0.1, "a finite number >= 0"),
    ("current1_A", NAN, "a finite number"),
    ("current2_A", INF, "a finite number"),
    ("ambient_temp_C", -INF, "a finite number"),
]


@pytest.mark.parametrize("name,value,words", REFUSED, ids=[f"{c[0]}={c[1]}" for c in REFUSED])
def test_refused_value_changes_nothing(name, value, words):
    pack, reference = kivra.Pack(), kivra.Pack()
    pack.run(PULSES)
    reference.run(PULSES)
    for send in (lambda: pack.set(**{name: value}), lambda: pack.step({name: value})):
        with pytest.raises(ValueError, match=f"{name} = .* is out of range: it must be {words}"):
            send()
    assert pack.save_state() == reference.save_state()
    assert_same_bits(pack.run(PULSES, every=1), reference.run(PULSES, every=1))
    with pytest.raises(ValueError, match=name):
        kivra.Pack(**{name: value})


def test_a_cycle_row_out_of_range_stops_the_run_at_that_step():
    cycle = {"time_s": [0.0, 0.5, 1.0, 1.5], "current1_A": [40.0, -30.0, 10.0, 0.0],
             "soc_init": [0.5, 0.5, 2.0, 0.5]}
    pack = kivra.Pack()
    with pytest.raises(ValueError, match=r"step 1001 failed: soc_init = 2 is out of range"):
        pack.run(cycle)
    assert pack.steps == 1000


def test_passthru_takes_anything():
    df = kivra.Pack(passthru_in=NAN).run(PULSES, every=1)
    assert np.isnan(df["passthru_in"]).all()


def test_unchecked_pack_gives_the_hosts_numbers(tmp_path):
    settings = {"n_parallel": 2.5, "heat_cond_WK": -2.0}
    expected = run_host(tmp_path, "--profile", "default", "--duration", "3",
                        *[a for n, v in settings.items() for a in ("--set", f"{n}={v!r}")])
    pack = kivra.Pack(check_inputs=False, **settings)
    assert_same_bits(pack.run("default", duration=3.0), expected)
    # The option survives a pickle.
    import pickle
    assert pickle.loads(pickle.dumps(pack)).inputs["n_parallel"] == 2.5


def _capacity_warnings(make):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        make()
    return [str(w.message) for w in caught if issubclass(w.category, kivra.CapacityWarning)]


@pytest.mark.parametrize("make,text", [
    (lambda: kivra.Pack(), None),
    (lambda: kivra.Pack(capacity_Ah=10), "capacity_Ah is 10, but the built-in cell's charge "
     "counter holds at most 15840 A*s (4.4 Ah) whatever the capacity: the SOC starts at 0.44 "
     "(soc_init 0.5)"),
    (lambda: kivra.Pack(capacity_Ah=10), 'params="examples/params/builtin-scaled.json"'),
    (lambda: kivra.Pack(PARAMS / "builtin-scaled.json", capacity_Ah=10), None),
    (lambda: kivra.Pack().set(capacity_Ah=8.0), "capacity_Ah is 8,"),
    (lambda: kivra.Pack().run(dict(PULSES, capacity_Ah=[5.0] * 3)),
     "capacity_Ah is 5 (column capacity_Ah)"),
    (lambda: kivra.Pack().run(dict(PULSES, capacity_Ah=[4.4, 5.0, 6.0])),
     "capacity_Ah varies over the cycle"),
], ids=["builtin_4.4", "builtin_10", "advice", "scaled_set_10", "set", "column", "varying"])
def test_capacity_warning(make, text):
    found = _capacity_warnings(make)
    if text is None:
        assert found == []
    else:
        assert len(found) == 1 and text in found[0], found

