"""Sweeps under faults: a killed scheduler, dying workers, a full disk, an
unwritable out directory, an unguarded script, inputs a cycle overrides,
and what the embedded cluster listens on."""
import json
import os
import re
import resource
import signal
import subprocess
import sys
import textwrap
import time

import h5py
import pandas as pd
import pytest

import kivra
from conftest import bits
from sweep_support import free_port, loopback_cluster

IS_ROOT = os.geteuid() == 0


def _command(*args):
    return [sys.executable, "-m", "kivra.sweeps.cli", *args]


def _study(tmp_path, **plan):
    path = tmp_path / "study.json"
    path.write_text(json.dumps(plan))
    return path


def _mount_tmpfs(folder, options):
    """A tmpfs of its own at folder; skips the test where mounting is not
    allowed (a container without the capability)."""
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")


@pytest.fixture
def small_disk(tmp_path):
    """A folder on a 256 KB tmpfs of its own (root only)."""
    folder = tmp_path / "disk"
    folder.mkdir()
    _mount_tmpfs(folder, "size=256k")
    yield folder
    subprocess.run(["umount", str(folder)], check=True)


def _no_temporaries(folder):
    return [n for n in os.listdir(folder) if n.endswith(".tmp") or n.endswith(".partial")]


def test_killed_scheduler_keeps_the_finished_rows(tmp_path):
    from distributed import Client

    capacities = [3.0 + 0.1 * i for i in range(30)]
    study = _study(tmp_path, grid={"capacity_Ah": capacities}, cycles=["cc:4.4"],
                   duration=200.0, traces=True)
    out = tmp_path / "out"
    with loopback_cluster(workers=1) as address:
        with Client(address) as client:
            scheduler = client.run_on_scheduler(os.getpid)
        sweep = subprocess.Popen(_command(str(study), "--out", str(out), "--scheduler", address,
                                          "--progress"),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        shown = ""
        while not [n for n in re.findall(r"\] (\d+)/30 runs", shown) if int(n) >= 3]:
            piece = sweep.stderr.read(1)
            assert piece, f"kivra-sweep ended before 3 runs were done: {shown}"
            shown += piece
        os.kill(scheduler, signal.SIGKILL)
        stdout, stderr = sweep.communicate(timeout=120)
    assert sweep.returncode == 1, stderr
    assert "Traceback" not in stderr and "ERROR" not in stderr
    # The capacities other than 4.4 also give one capacity warning line.
    message = [line for line in stderr.splitlines()
               if line.startswith("kivra-sweep:") and not line.startswith("kivra-sweep: warning:")]
    assert len(message) == 1 and "the connection to the Dask scheduler was lost" in message[0]
    assert "(incomplete)" in stdout

    results = pd.read_csv(out / "results.csv", keep_default_na=False)
    done = results["status"] == "ok"
    assert list(results["capacity_Ah"]) == capacities
    assert 3 <= done.sum() < 30 and set(results.loc[~done, "status"]) == {"not run"}
    assert results.loc[~done, "error"].str.contains("scheduler was lost").all()
    assert f"results.csv keeps the {done.sum()} runs obtained" in message[0]
    figures = pd.read_csv(out / "results.csv", float_precision="round_trip")[done]
    for case in figures.index[:2]:
        pack = kivra.Pack(capacity_Ah=capacities[case])
        pack.run("cc:4.4", duration=200.0)
        assert bits(figures.loc[case, "soc_end"]) == bits(pack.summary["soc_end"])
    with h5py.File(out / "traces.h5", "r") as traces:
        assert not traces.attrs["complete"]
        assert sorted(traces) == [f"case_{c:06d}" for c in results.index[done]]
    assert _no_temporaries(out) == []


def _file_size_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


@pytest.mark.parametrize("fault", [
    pytest.param("full tmpfs", marks=pytest.mark.skipif(not IS_ROOT, reason="mounting needs root")),
    "file-size limit",
])
def test_traces_on_a_full_disk_are_removed_and_the_rows_kept(tmp_path, fault, request):
    out = request.getfixturevalue("small_disk") if fault == "full tmpfs" else tmp_path / "out"
    grid = {"capacity_Ah": [4.0, 4.4, 5.0], "soc_init": [0.5, 0.9]}
    study = _study(tmp_path, grid=grid, cycles=["cc:1"], duration=60.0, every=10, traces=True)
    run = subprocess.run(_command(str(study), "--out", str(out), "--workers", "2"),
                         capture_output=True, text=True,
                         preexec_fn=_file_size_limit if fault == "file-size limit" else None)
    assert run.returncode == 1, run.stderr
    reason = "No space left on device" if fault == "full tmpfs" else "File too large"
    *warned, last = run.stderr.strip().splitlines()
    assert last == (f"kivra-sweep: {out / 'traces.h5'}: cannot write the HDF5 file: {reason}; "
                    "the file was removed; results.csv keeps the 6 runs obtained")
    # capacity_Ah 4.0 and 5.0 with the built-in cell: one capacity warning.
    assert [w.split(":")[1] for w in warned] == [" warning"], warned
    results = pd.read_csv(out / "results.csv", float_precision="round_trip")
    assert (results["status"] == "ok").all()
    for case in (0, 5):
        pack = kivra.Pack(capacity_Ah=results["capacity_Ah"][case],
                          soc_init=results["soc_init"][case])
        pack.run("cc:1", duration=60.0)
        assert bits(results["soc_end"][case]) == bits(pack.summary["soc_end"])
    assert sorted(os.listdir(out)) == ["results.csv", "sweep.png"]


def test_unwritable_out_directory_is_refused_before_the_first_task(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    if IS_ROOT:  # root writes through permission bits: a read-only mount
        _mount_tmpfs(out, "ro,size=64k")
        reason = "Read-only file system"
    else:
        out.chmod(0o555)
        reason = "Permission denied"
    try:
        study = _study(tmp_path, grid={"capacity_Ah": [4.0, 5.0]}, cycles=["cc:1"])
        # A scheduler nobody listens on: refused at once, without waiting for it.
        start = time.monotonic()
        run = subprocess.run(_command(str(study), "--out", str(out), "--scheduler",
                                      f"tcp://127.0.0.1:{free_port()}", "--timeout", "30"),
                             capture_output=True, text=True)
        assert time.monotonic() - start < 20
        assert run.returncode == 2
        assert run.stderr.strip() == (f"kivra-sweep: {out / 'results.csv'}: cannot create a "
                                      f"temporary file beside it: {reason}")
        with pytest.raises(OSError, match=reason):
            kivra.sweep({"capacity_Ah": [4.0]}, "cc:1", traces=out / "traces.h5",
                        client=f"tcp://127.0.0.1:{free_port()}", timeout=30)
    finally:
        if IS_ROOT:
            subprocess.run(["umount", str(out)], check=True)
        else:
            out.chmod(0o755)


def test_lost_workers_and_failing_callbacks_keep_the_finished_rows(capfd):
    import dask
    import distributed  # noqa: F401 - its defaults first, or the config change drops them

    def kill_the_worker(frame):
        if frame["BATT_capacity_Ah"].iloc[0] == 5.0:
            os._exit(1)
        return 0.0

    grid = {"capacity_Ah": [4.0, 4.4, 5.0, 6.0]}
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        with pytest.raises(kivra.sweeps.SweepFailed, match="died again and again") as lost:
            kivra.sweep(grid, "cc:1", metrics={"m": kill_the_worker}, duration=1.0,
                        workers=2, chunk=1)
    # The runs queued on the dying worker may be lost with it; the others are kept.
    results = lost.value.results
    assert results["status"][2] == "not run"
    assert "died again and again" in results["error"][2]
    assert set(results["status"]) <= {"ok", "not run"}
    missing = results["status"] == "not run"
    assert (results.loc[missing, "error"] != "").all()
    assert results.loc[~missing, "soc_end"].notna().all()
    # Nothing of the engine's on the terminal, the worker processes' included.
    assert "Traceback" not in capfd.readouterr().err

    def fail_after_two(done, total):
        if done >= 2:
            raise ZeroDivisionError("a progress display that fails")

    with pytest.raises(kivra.sweeps.SweepFailed, match="ZeroDivisionError: a progress") as broken:
        kivra.sweep(grid, "cc:1", duration=1.0, workers=1, chunk=1, progress=fail_after_two)
    statuses = broken.value.results["status"]
    assert sorted(statuses) == ["not run", "not run", "ok", "ok"]
    assert isinstance(broken.value.__cause__, ZeroDivisionError)


UNGUARDED = """
import kivra
results = kivra.sweep({{"capacity_Ah": [4.0, 5.0]}}, "cc:1", duration=1.0, workers=1{traces})
print(results)
"""


@pytest.mark.parametrize("how, traces, refused", [
    ("script", "", "the script starts the sweep outside"),
    ("script", ', traces="traces.h5"', "the script starts the sweep outside"),
    # As a spawned worker process imports the main script.
    ("spawned import", "", "a spawned worker process is importing the script"),
    ("guarded", ', traces="traces.h5"', None),
])
def test_unguarded_script_ends_with_a_clear_message(tmp_path, how, traces, refused):
    text = UNGUARDED.format(traces=traces)
    if how == "guarded":
        text = text.replace("results =", 'if __name__ == "__main__":\n    results =')
        text = text.replace("print(", "    print(")
    script = tmp_path / "study.py"
    script.write_text(textwrap.dedent(text))
    command = [sys.executable, str(script)]
    if how == "spawned import":
        command = [sys.executable, "-c", "import runpy, sys; "
                   "runpy.run_path(sys.argv[1], run_name='__mp_main__')", str(script)]
    run = subprocess.run(command, capture_output=True, text=True, cwd=tmp_path, timeout=120)
    if refused is None:
        assert run.returncode == 0, run.stderr
        assert sorted(os.listdir(tmp_path)) == ["study.py", "traces.h5"]
        return
    assert run.returncode == 1
    last = run.stderr.strip().splitlines()[-1]
    assert refused in last and 'if __name__ == "__main__":' in last
    assert f"{script.name}, line 3" in last
    assert len(run.stderr.splitlines()) < 15 and run.stdout == ""
    assert os.listdir(tmp_path) == ["study.py"]


HOT = pd.DataFrame({"time_s": [0.0, 1.0], "current1_A": [4.4, 4.4], "ambient_temp_C": [40.0, 40.0]})
POWER = pd.DataFrame({"time_s": [0.0, 1.0], "power_kW": [0.1, 0.1]})


@pytest.mark.parametrize("run, message", [
    (lambda: kivra.Pack(ambient_temp_C=40.0).run(HOT),
     "Pack keyword ambient_temp_C: the cycle already gives it in column ambient_temp_C"),
    (lambda: kivra.Pack(current1_A=2.0).run(POWER),
     "Pack keyword current1_A: the cycle already gives it in column power_kW"),
    (lambda: _set_then_run(ambient_temp_C=10.0),
     "Pack.set ambient_temp_C: the cycle already gives it in column ambient_temp_C"),
    (lambda: kivra.sweep({"capacity_Ah": [4.0, 5.0], "ambient_temp_C": [0.0, 25.0]},
                         {"plain": POWER, "hot": HOT}, workers=1),
     "sweep axis ambient_temp_C: cycle 'hot' already gives it in column ambient_temp_C"),
    (lambda: kivra.sweep(pd.DataFrame({"current1_A": [1.0]}), POWER, workers=1),
     "sweep axis current1_A: cycle 'cycle0' already gives it in column power_kW"),
])
def test_inputs_a_cycle_column_overrides_are_refused(run, message):
    with pytest.raises(ValueError) as refused:
        run()
    assert str(refused.value) == message


def _set_then_run(**inputs):
    pack = kivra.Pack()
    pack.set(**inputs)
    pack.run(HOT)


def test_inputs_the_cycle_leaves_alone_still_run():
    pack = kivra.Pack(capacity_Ah=5.0, ambient_temp_C=40.0)
    pack.run(POWER)
    pack.set(ambient_temp_C=10.0)
    pack.run(POWER)
    # A Pack moved to another process keeps its keywords, not every input.
    import pickle
    pickle.loads(pickle.dumps(kivra.Pack(soc_init=0.5))).run(HOT)


def test_embedded_cluster_listens_on_loopback_only():
    import psutil

    seen = []

    def listening(done, total):
        me = psutil.Process()
        for process in [me] + me.children(recursive=True):
            seen.extend(c.laddr for c in process.connections(kind="inet")
                        if c.status == psutil.CONN_LISTEN)

    kivra.sweep({"capacity_Ah": [4.0, 5.0]}, "cc:1", duration=1.0, workers=2,
                progress=listening)
    # The scheduler, two workers and their nannies; no dashboard.
    assert len(seen) >= 5
    assert {address.ip for address in seen} == {"127.0.0.1"}
    assert 8787 not in {address.port for address in seen}
