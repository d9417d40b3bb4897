"""kivra-sweep end to end: the sweep file, results.csv, traces, the plot,
and Ctrl-C."""
import json
import os
import re
import signal
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import kivra
from kivra.sweeps.nesting import first_too_deep
from kivra.sweeps.traces import read_traces
from conftest import assert_same_bits
from sweep_support import CYCLES, assert_same_figures, serial_results

METRICS_FILE = '''
def peak_current(frame):
    return float(frame["batt_current_A"].abs().max())
'''


def _command(*args):
    return [sys.executable, "-m", "kivra.sweeps.cli", *args]


def _write_study(tmp_path, grid, cycles, **more):
    for name, frame in CYCLES.items():
        frame.to_csv(tmp_path / f"{name}.csv", index=False, float_format="%.17g")
    (tmp_path / "metrics.py").write_text(METRICS_FILE)
    plan = {"grid": grid, "cycles": cycles, **more}
    path = tmp_path / "study.json"
    path.write_text(json.dumps(plan))
    return path


def test_cli_writes_results_traces_and_plot(tmp_path):
    grid = {"capacity_Ah": [3.0, 5.0], "ambient_temp_C": [0.0, 25.0, 45.0]}
    study = _write_study(tmp_path, grid, ["pulses.csv", "power.csv"],
                         metrics={"peak_A": "metrics.py:peak_current"}, traces=True, every=50)
    out = tmp_path / "out"
    # Links planted at every name the sweep writes, and at fixed temporary
    # names: replaced or left alone, never written through.
    out.mkdir()
    victim = tmp_path / "victim"
    victim.write_text("precious")
    planted = ["results.csv", "traces.h5", "sweep.png", "results.csv.partial",
               "traces.h5.partial", "sweep.png.partial"]
    for name in planted:
        os.symlink(victim, out / name)
    run = subprocess.run(_command(str(study), "--out", str(out), "--workers", "2"),
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "kivra-sweep summary" in run.stdout and "12 of 12 (6 cases x 2 cycles)" in run.stdout
    assert victim.read_text() == "precious"
    assert sorted(os.listdir(out)) == sorted(planted)
    for name in planted[:3]:
        assert not (out / name).is_symlink()

    results = pd.read_csv(out / "results.csv", float_precision="round_trip")
    peak = lambda frame: float(frame["batt_current_A"].abs().max())  # noqa: E731
    expected = serial_results(grid, CYCLES, metrics={"peak_A": peak})
    assert_same_figures(results, expected, names=["soc_end", "temp_max_C", "peak_A"])
    assert (out / "sweep.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    trace = read_traces(out / "traces.h5", 5, "power")
    direct = kivra.Pack(capacity_Ah=5.0, ambient_temp_C=45.0).run(CYCLES["power"], every=50)
    assert_same_bits(trace, direct)


@pytest.mark.parametrize("text, found", [
    ('{"grid": {"a": ' + "[" * 30 + "]" * 30 + "}}", None),
    ('{"grid": {"a": ' + "[" * 31 + "]" * 31 + "}}", ("grid.a" + "[0]" * 30, 1, 46)),
    ('{"x": "[[[[",\n "grid": {"a": [1, ' + "[" * 31, ("grid.a[1]" + "[0]" * 29, 2, 49)),
    ("[" * 100000, ("[0]" * 32, 1, 33)),
])
def test_nesting_limit_of_sweep_files(text, found):
    assert first_too_deep(text) == found


def test_deep_sweep_file_is_a_usage_error(tmp_path):
    study = tmp_path / "study.json"
    study.write_text('{"grid": {"capacity_Ah": ' + "[" * 100000 + "]" * 100000 + "}}")
    run = subprocess.run(_command(str(study), "--out", str(tmp_path / "out")),
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 2
    assert run.stderr.strip() == (f"kivra-sweep: {study}:1:56: grid.capacity_Ah{'[0]' * 30}: "
                                  "nested deeper than 32 levels")
    assert not (tmp_path / "out").exists()


def test_ctrl_c_writes_what_was_obtained_and_exits_130(tmp_path):
    grid = {"capacity_Ah": list(np.linspace(3.0, 6.0, 40))}
    study = _write_study(tmp_path, grid, ["cc:4.4"], duration=300.0)
    out = tmp_path / "out"
    process = subprocess.Popen(
        _command(str(study), "--out", str(out), "--workers", "1", "--progress"),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp_path)
    # Interrupt once the progress bar shows runs done.
    shown = ""
    while not [n for n in re.findall(r"\] (\d+)/40 runs", shown) if int(n) > 0]:
        piece = process.stderr.read(1)
        assert piece, f"kivra-sweep ended before any run was done: {shown}"
        shown += piece
    process.send_signal(signal.SIGINT)
    stdout, _ = process.communicate(timeout=60)
    assert process.returncode == 130
    assert "(incomplete)" in stdout
    results = pd.read_csv(out / "results.csv", keep_default_na=False)
    assert len(results) == 40
    assert set(results["status"]) == {"ok", "not run"}
    assert (results["status"] == "ok").sum() >= 1


def test_failed_runs_give_exit_status_1_and_one_line_per_cause(tmp_path):
    cases = [{"params": "missing.json", "capacity_Ah": c} for c in (4.0, 5.0)]
    cases.append({"params": "broken.json", "capacity_Ah": 4.4})
    cases.append({"capacity_Ah": 4.4})
    (tmp_path / "broken.json").write_text('{"format_version": 1,')
    study = _write_study(tmp_path, None, ["pulses.csv"])
    plan = json.loads(study.read_text())
    del plan["grid"]
    study.write_text(json.dumps({**plan, "cases": cases}))
    run = subprocess.run(_command(str(study), "--out", str(tmp_path / "out"), "--workers", "1"),
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 1, run.stderr
    failed = [line.strip() for line in run.stdout.splitlines() if "failed:" in line]
    missing = str(tmp_path / "missing.json")
    assert failed[0] == (f"failed: case 0 on pulses, case 1 on pulses: parameter set {missing}: "
                         "cannot be read: No such file or directory")
    assert failed[1].startswith(f"failed: case 2 on pulses: parameter set {tmp_path}/broken.json: "
                                "not valid JSON: ")
    assert len(failed) == 2 and "Error:" not in run.stdout
    results = pd.read_csv(tmp_path / "out" / "results.csv", keep_default_na=False)
    assert list(results["status"]) == ["failed"] * 3 + ["ok"]


def test_sweep_picture_tells_units_cycles_and_cases_apart():
    from kivra.sweeps.plot import plot_sweep

    grid = {"capacity_Ah": [3.5, 4.0, 4.4, 5.0, 6.0], "soc_init": list(np.linspace(0.2, 0.95, 10)),
            "ambient_temp_C": [0.0, 25.0, 40.0, 45.0]}
    cases = kivra.sweeps.cases.case_table(grid)
    results = pd.concat([cases.assign(case=cases.index, cycle=name) for name in ("a", "b")])
    results["status"] = "ok"
    results["soc_end"] = results["soc_init"] - 0.01 * results["capacity_Ah"]
    results["temp_max_C"] = results["ambient_temp_C"] + 1.0
    results.iloc[:3, results.columns.get_loc("status")] = ["failed", "not run", "not run"]
    fig = plot_sweep(results, list(grid), ["soc_end", "temp_max_C"], title="200 cases")
    axes = fig.axes
    assert axes[0].get_xlabel() == "capacity_Ah [Ah]" and axes[0].get_ylabel() == "soc_end [1]"
    assert {ax.get_ylabel() for ax in axes if ax.get_ylabel()} >= {"temp_max_C [degC]"}
    legends = [[t.get_text() for t in ax.get_legend().get_texts()]
               for ax in axes if ax.get_legend()]
    # Ten values of soc_init: a colour bar; five of capacity: a legend entry each.
    assert legends[0] == ["cycle a", "cycle b"]
    assert legends[1][:2] == ["cycle a", "cycle b"] and "capacity_Ah = 3.5" in legends[1]
    bars = [ax.get_xlabel() for ax in axes if ax.get_xlabel().startswith("colour")]
    assert bars == ["colour: soc_init [1]"]
    assert fig._suptitle.get_text() == "200 cases (1 failed, 2 not run: not shown)"
