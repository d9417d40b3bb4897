"""The result files of the package and the host read back exactly and carry
numbers in the shortest form (steps.csv, results.csv, parameter JSON), and
they are replaced atomically, never through a planted link."""
import csv
import json
import math
import os
import re
import struct

import numpy as np
import pandas as pd
import pytest

import kivra
from kivra.files import AtomicFile, number_text
from kivra.sweeps.cli import write_csv
from kivra.sweeps.plot import plot_sweep
from kivra.sweeps.traces import TraceFile, read_traces
from conftest import run_host

VALUES = [0.1, 0.1 + 0.2, 4.4, 25.6, 3583.273, 1372.0, -0.0, 1e-05, 1e15, 1e16,
          2.0 ** 53, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -123.456e-300]


def same_bits(a: float, b: float) -> bool:
    return struct.pack("<d", a) == struct.pack("<d", b)


def assert_shortest(field: str, value: float):
    """field reads back to value bit for bit and is no longer than Python's
    shortest round-trip text (repr) of it."""
    assert same_bits(float(field), value), (field, value)
    assert len(field) <= len(re.sub(r"\.0$", "", repr(value))), (field, repr(value))


@pytest.mark.parametrize("value", VALUES)
def test_number_text_is_the_shortest_exact_text(value):
    assert_shortest(number_text(value), value)


def test_number_text_names_the_non_finite_values():
    assert [number_text(v) for v in (math.inf, -math.inf, math.nan)] == ["inf", "-inf", "nan"]
    assert number_text(1e15) == "1e+15" and number_text(-0.0) == "-0"


def test_steps_csv_reads_back_exactly(tmp_path):
    text = "\n".join(["Discharge at 2C for 1.5 s or until 3.0 V/cell", "Rest for 0.333 s",
                      "Charge at 60 W for 1.1 s"])
    run_host(tmp_path, "--protocol", text, "--set", "soc_init=0.6")
    pack = kivra.Pack(soc_init=0.6)
    pack.run_protocol(kivra.Protocol(text))
    expected = pack.protocol_steps
    with open(tmp_path / "steps.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == len(expected) == 3
    for row, (_, step) in zip(rows, expected.iterrows()):
        for name in ("start_s", "end_s", "charge_Ah", "energy_Wh"):
            assert_shortest(row[name], float(step[name]))
        assert row["text"] == step["text"]
    assert rows[1]["end_s"] == "1.833"


def test_results_csv_reads_back_exactly(tmp_path):
    frame = pd.DataFrame({
        "case": np.arange(len(VALUES), dtype=np.int64),
        "cycle": [f"trip, {i} \"x\"" if i % 3 == 0 else f"c{i}" for i in range(len(VALUES))],
        "capacity_Ah": VALUES,
        "soc_end": [math.nan if i == 2 else v / 3 for i, v in enumerate(VALUES)],
        "params": [None if i % 2 else "a.json" for i in range(len(VALUES))],
        "full": [i % 2 == 0 for i in range(len(VALUES))],
    })
    path = tmp_path / "results.csv"
    path.write_text("old")
    write_csv(frame, path)
    assert os.listdir(tmp_path) == ["results.csv"]
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == len(frame)
    for row, (_, want) in zip(rows, frame.iterrows()):
        assert int(row["case"]) == want["case"]
        assert row["cycle"] == want["cycle"]
        assert_shortest(row["capacity_Ah"], want["capacity_Ah"])
        if math.isnan(want["soc_end"]):
            assert row["soc_end"] == ""
        else:
            assert_shortest(row["soc_end"], want["soc_end"])
        assert row["params"] == (want["params"] or "")
        assert row["full"] == str(want["full"])
    back = pd.read_csv(path, float_precision="round_trip")
    assert [same_bits(a, b) for a, b in zip(back["capacity_Ah"], VALUES)] == [True] * len(VALUES)


@pytest.mark.parametrize("name", ["builtin", "builtin-scaled.json", "example-20Ah-cell.json"])
def test_parameter_json_reads_back_exactly(name):
    from conftest import PARAMS
    params = (kivra.ParameterSet.builtin() if name == "builtin"
              else kivra.ParameterSet.load(PARAMS / name))
    text = params.to_json()
    tokens = re.findall(r"-?\d[\d.e+-]*", re.sub(r'"[^"]*"', "", text))
    assert len(tokens) > 100
    for token in tokens:
        value = float(token)
        if token == "-0.0":  # a reader keeps the sign only with a fraction part
            continue
        assert_shortest(token, value)
    assert kivra.ParameterSet.from_json(text).to_json() == text
    assert json.loads(text) == json.loads(kivra.ParameterSet.from_json(text).to_json())


def test_atomic_file_commits_or_leaves_the_old_file(tmp_path):
    target = tmp_path / "sweep.png"
    target.write_bytes(b"old")
    with AtomicFile(str(target)) as f:
        assert os.path.dirname(f.path) == str(tmp_path) and f.path != str(target)
        with open(f.path, "wb") as by_name:
            by_name.write(b"new")
    assert target.read_bytes() == b"new"
    with pytest.raises(ZeroDivisionError):
        with AtomicFile(str(target)) as f:
            f.write(b"torn")
            1 / 0
    assert target.read_bytes() == b"new"
    assert os.listdir(tmp_path) == ["sweep.png"]
    with pytest.raises(OSError, match="cannot create a temporary file beside it"):
        AtomicFile(str(tmp_path / "missing" / "x.csv"))


def test_atomic_file_never_follows_a_planted_link(tmp_path):
    victim = tmp_path / "victim"
    victim.write_text("precious")
    target = tmp_path / "results.csv"
    target.symlink_to(victim)
    with AtomicFile(str(target)) as f:
        f.write(b"new")
    assert not target.is_symlink() and target.read_text() == "new"
    # The temporary swapped for a link before the commit.
    f = AtomicFile(str(target))
    os.unlink(f.path)
    os.symlink(victim, f.path)
    with pytest.raises(OSError, match="cannot rename the temporary file over it"):
        f.commit()
    assert victim.read_text() == "precious" and target.read_text() == "new"
    assert sorted(os.listdir(tmp_path)) == ["results.csv", "victim"]


def test_traces_and_pictures_go_through_the_atomic_file(tmp_path):
    traces = tmp_path / "traces.h5"
    trace = TraceFile(traces, 10)
    times, outputs = np.array([0.0, 0.01]), np.zeros((2, len(kivra.OUTPUTS)))
    trace.add(0, "pulses", {"inputs": {"capacity_Ah": 4.4}, "params": None}, times, outputs)
    trace.close(complete=True)
    assert list(read_traces(traces, 0, "pulses").index) == [0.0, 0.01]
    TraceFile(traces, 10).discard()
    assert read_traces(traces, 0, "pulses") is not None

    frame = kivra.Pack().run(kivra.profiles.default().iloc[:50], every=100)
    kivra.plot(frame, tmp_path / "run.png")
    results = pd.DataFrame({"case": [0, 1], "cycle": ["a", "a"], "status": ["ok", "ok"],
                            "capacity_Ah": [4.0, 5.0], "soc_end": [0.4, 0.5]})
    plot_sweep(results, ["capacity_Ah"], ["soc_end"], str(tmp_path / "sweep.png"))
    for name in ("run.png", "sweep.png"):
        assert (tmp_path / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert sorted(os.listdir(tmp_path)) == ["run.png", "sweep.png", "traces.h5"]
