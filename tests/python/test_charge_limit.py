"""The "charge counter full" figure follows the parameter set a run uses: in
Pack.summary and in a sweep's rows it is the time the SOC output spent at
the counter's limit."""
import pytest

import kivra
from conftest import PARAMS

# Charging from 0.9 for 300 s: 3000 A*s.
CHARGE = {"time_s": [0.0], "current1_A": [-10.0]}
DURATION = 300.0

# name, parameter file (None: the built-in cell), capacity_Ah, the counter's limit in A*s
CASES = [
    ("built_in", None, 4.4, 15840.000000000002),
    ("built_in_at_10Ah", None, 10.0, 15840.000000000002),
    ("scaled_at_2Ah", "builtin-scaled.json", 2.0, 7200.0),
    ("scaled_at_10Ah", "builtin-scaled.json", 10.0, 36000.0),
    ("example_20Ah_cell", "example-20Ah-cell.json", 20.0, 72000.0),
]


def _params(name):
    return None if name is None else str(PARAMS / name)


def _full_seconds(soc, full_soc):
    """Seconds from the first row at the limit to the end; 0 when never there."""
    at_limit = (soc >= full_soc).to_numpy()
    if not at_limit.any():
        return 0.0
    first = at_limit.argmax()
    assert at_limit[first:].all(), "the counter left its limit"
    return soc.index[-1] - soc.index[first]


@pytest.fixture(scope="module")
def runs():
    """Each case's Pack.summary and the figure its SOC trace gives."""
    out = {}
    for name, params, capacity, limit in CASES:
        pack = kivra.Pack(_params(params), capacity_Ah=capacity, soc_init=0.9)
        soc = pack.run(CHARGE, duration=DURATION, every=1)["ees_SOC"]
        out[name] = pack.summary, _full_seconds(soc, limit / (3600.0 * capacity))
    return out


@pytest.mark.parametrize("name", [c[0] for c in CASES])
def test_summary_matches_the_soc_trace(runs, name):
    summary, from_trace = runs[name]
    assert summary["counter_full_s"] == from_trace


def test_sweep_rows_match_the_soc_trace(runs):
    cases = {"params": [_params(c[1]) for c in CASES],
             "capacity_Ah": [c[2] for c in CASES], "soc_init": [0.9] * len(CASES)}
    import pandas as pd
    results = kivra.sweep(pd.DataFrame(cases), CHARGE, duration=DURATION, workers=2)
    assert list(results["status"]) == ["ok"] * len(CASES)
    for row, (name, *_rest) in enumerate(CASES):
        assert results["counter_full_s"][row] == runs[name][1], name
