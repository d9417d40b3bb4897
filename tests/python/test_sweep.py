"""Sweeps on Dask: the same figures as serial runs whatever the cluster,
a killed worker survived, failing cases as error rows."""
import os
import signal
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import kivra
from conftest import PARAMS
from sweep_support import (CYCLES, GRID, assert_same_figures, free_port, loopback_cluster,
                           serial_results)


@pytest.fixture(scope="module")
def expected():
    return serial_results()


def test_embedded_cluster_gives_the_serial_figures(expected):
    results = kivra.sweep(GRID, CYCLES, workers=2)
    assert len(results) == 64 and (results["status"] == "ok").all()
    assert_same_figures(results, expected)
    # The case's values are in its rows.
    np.testing.assert_array_equal(results["capacity_Ah"][::2], np.repeat(GRID["capacity_Ah"], 8))


def test_real_scheduler_survives_a_killed_worker(expected):
    from distributed import Client

    with loopback_cluster(workers=2) as address:
        assert_same_figures(kivra.sweep(GRID, CYCLES, client=address), expected)

        with Client(address) as client:
            client.wait_for_workers(2, timeout=30)
            victim = next(iter(client.run(os.getpid).values()))
            killed = []

            def kill_once(done, total):
                if done >= 8 and not killed:
                    os.kill(victim, signal.SIGKILL)
                    killed.append(done)

            results = kivra.sweep(GRID, CYCLES, client=client, progress=kill_once, chunk=2)
        assert killed and killed[0] < 64
        assert (results["status"] == "ok").all()
        assert_same_figures(results, expected)


def test_failing_cases_give_error_rows(expected):
    def odd_metric(frame):
        if frame["BATT_capacity_Ah"].iloc[0] == 5.0:
            raise ArithmeticError("no figure for 5 Ah")
        return float(frame["batt_current_A"].abs().max())

    results = kivra.sweep(GRID, CYCLES, metrics={"peak_A": odd_metric}, workers=2)
    failed = results["capacity_Ah"] == 5.0
    assert (results.loc[failed, "status"] == "failed").all()
    assert results.loc[failed, "error"].str.contains("ArithmeticError: no figure for 5 Ah").all()
    assert results.loc[failed, "soc_end"].isna().all()
    assert (results.loc[~failed, "status"] == "ok").all()
    assert_same_figures(results[~failed], expected[~failed.to_numpy()])


def test_bad_parameter_sets_fail_their_cases_only(tmp_path):
    broken = tmp_path / "broken.json"
    broken.write_text('{"format_version": 1,')
    deep = tmp_path / "deep.json"
    deep.write_text('{"ocv": ' + "[" * 100000 + "]" * 100000 + "}")
    cell = str(PARAMS / "example-20Ah-cell.json")
    cases = pd.DataFrame({"params": [None, cell, str(tmp_path / "missing.json"), str(broken),
                                     str(deep)],
                          "capacity_Ah": [4.4, 20.0, 4.4, 4.4, 4.4]})
    results = kivra.sweep(cases, CYCLES["pulses"], workers=2)
    assert list(results["status"]) == ["ok", "ok", "failed", "failed", "failed"]
    assert "missing.json" in results["error"][2] and "JSON" in results["error"][3]
    assert "nested deeper than 32 levels (line 1, column 40)" in results["error"][4]
    for row, (params, capacity) in enumerate([(None, 4.4), (cell, 20.0)]):
        pack = kivra.Pack(params, capacity_Ah=capacity)
        pack.run(CYCLES["pulses"])
        assert results["soc_end"][row] == pack.summary["soc_end"]
        assert results["temp_max_C"][row] == pack.summary["temp_max_C"]


def test_unreachable_scheduler_is_a_clear_error_within_the_timeout():
    address = f"tcp://127.0.0.1:{free_port()}"
    start = time.monotonic()
    with pytest.raises(ConnectionError, match="cannot reach the Dask scheduler"):
        kivra.sweep(GRID, CYCLES, client=address, timeout=2.0)
    assert time.monotonic() - start < 20.0


def test_sweep_warns_once_and_marks_each_affected_row():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        results = kivra.sweep({"capacity_Ah": [4.4, 10.0, 12.0]}, CYCLES["pulses"], workers=1)
    texts = [str(w.message) for w in caught if issubclass(w.category, kivra.CapacityWarning)]
    assert list(results["warning"] == "") == [True, False, False]
    assert "capacity_Ah is 10," in results["warning"][1]
    assert len(texts) == 1 and texts[0].startswith("2 of 3 runs have a capacity warning")
