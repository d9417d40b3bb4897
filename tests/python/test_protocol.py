"""Pack.run_protocol against kivra-host --protocol: the same protocol gives
the same rows, steps and cycles; protocols that do not read are refused."""
import pickle

import pytest

import kivra
from conftest import CYCLES, assert_same_bits, run_host

PROTOCOL = [
    "Stop when T > 80 C",
    "Repeat 2 {",
    "  Discharge at 2C for 1.5 s or until 3.0 V/cell",
    "  Rest for 0.5 s",
    "  Charge at 60 W for 1 s",
    "  Hold at 3.32 V/cell for 1 s",
    "}",
    f"Run {CYCLES / 'drive_cycle.csv'} for 2 s",
]


def test_matches_the_host(tmp_path):
    text = "\n".join(PROTOCOL)
    host = run_host(tmp_path, "--protocol", text, "--every", "7", "--set", "soc_init=0.6")
    pack = kivra.Pack(soc_init=0.6)
    frame = pack.run_protocol(kivra.Protocol(PROTOCOL), every=7)
    assert len(frame) > 1000
    assert_same_bits(frame, host)
    # Both keep the same rows by default.
    by_default = run_host(tmp_path / "default", "--protocol", text, "--set", "soc_init=0.6")
    assert_same_bits(kivra.Pack(soc_init=0.6).run_protocol(text), by_default)
    steps = pack.protocol_steps
    assert list(steps["cycle"]) == [1, 1, 1, 1, 2, 2, 2, 2, 0]
    assert list(steps["end_reason"]) == ["duration"] * 9
    host_steps = (tmp_path / "steps.csv").read_text().splitlines()
    assert len(host_steps) == len(steps) + 1
    assert [line.rsplit(",", 1)[1] for line in host_steps[1:]] == list(steps["text"])


@pytest.mark.parametrize("steps, message", [
    ("Rest for 30 mins",
     "protocol:1:13: expected a time unit after '30': ms, s, min or h, found 'mins'"),
    (["Repeat 2 {", "  Rest for 1 s"],
     "protocol:2:15: expected '}' to close the Repeat at 1:1, found end of input"),
    ("Repeat 1 {\n" * 10000 + "Rest for 1 s" + "\n}" * 10000,
     "protocol:33:1: expected at most 32 Repeat blocks inside one another, found one more"),
])
def test_refused_with_line_and_column(steps, message):
    with pytest.raises(ValueError) as e:
        kivra.Protocol(steps)
    assert str(e.value) == message


def test_repeats_nested_as_deep_as_allowed_run():
    pack = kivra.Pack()
    pack.run_protocol(kivra.Protocol("Repeat 1 { " * 31 + "Repeat 3 { Rest for 1 ms }" + " }" * 31))
    assert list(pack.protocol_steps["text"]) == ["Rest for 1 ms"] * 3
    assert pack.steps == 3


def test_a_missing_cycle_is_refused_before_anything_runs(tmp_path):
    pack = kivra.Pack()
    with pytest.raises(ValueError, match="protocol:1:15: .*missing.csv"):
        pack.run_protocol(kivra.Protocol("Rest for 1 s; Run missing.csv", base_dir=tmp_path))
    assert pack.steps == 0


def test_pickles_for_workers():
    protocol = kivra.Protocol("Discharge at 1C for 1 s; Rest for 1 s")
    copy = pickle.loads(pickle.dumps(protocol))
    assert_same_bits(kivra.Pack().run_protocol(copy), kivra.Pack().run_protocol(protocol))


def test_a_sweep_runs_protocols_as_cycles():
    protocol = kivra.Protocol("Discharge at 2C for 1 s or until 3.0 V/cell; Rest for 0.5 s")
    grid = {"soc_init": [0.3, 0.8], "capacity_Ah": [4.4, 6.0]}
    results = kivra.sweep(grid, {"pulse": protocol}, metrics={"rows": len}, every=10, workers=2)
    assert list(results["status"]) == ["ok"] * 4, results.get("error")
    for case, inputs in enumerate(kivra.sweeps.cases.case_table(grid).to_dict("records")):
        pack = kivra.Pack(**inputs)
        frame = pack.run_protocol(protocol, every=10)
        row = results[results["case"] == case].iloc[0]
        assert row["rows"] == len(frame)
        assert row["discharged_Ah"] == pack.summary["discharged_Ah"]
