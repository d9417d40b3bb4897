"""The embedded cluster: as many workers as CPUs the process may use (CPU
affinity, cgroup v2 quota), kept for the next sweep of the process with
the same figures, closed at exit."""
import json
import math
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import kivra
from kivra.sweeps.cluster import cgroup_cpu_quota, embedded_address, usable_cpus
from sweep_support import CYCLES, GRID, assert_same_figures, serial_results

CHILD = textwrap.dedent("""
    import json, os, pickle, sys
    import kivra
    from kivra.sweeps.cluster import embedded_address, sweep_client, usable_cpus, worker_count
    from sweep_support import CYCLES, GRID

    if __name__ == "__main__":
        first = kivra.sweep(GRID, CYCLES)
        first_address = embedded_address()
        second = kivra.sweep(GRID, CYCLES)
        with sweep_client() as client:
            workers = worker_count(client)
        with open(sys.argv[1], "wb") as f:
            pickle.dump((first, second), f)
        print(json.dumps({"usable": usable_cpus(), "workers": workers,
                          "addresses": [first_address, embedded_address()]}))
""")


def allowed_cpus(count):
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < count:
        pytest.skip(f"this process may use {len(cpus)} CPUs, fewer than {count}")
    quota = cgroup_cpu_quota()
    if quota is not None and math.ceil(quota) < count:
        pytest.skip(f"a cgroup quota of {quota:g} CPUs applies")
    return ",".join(str(c) for c in cpus[:count])


@pytest.mark.parametrize("count", [1, 2])
def test_usable_cpus_follow_the_affinity(count):
    out = subprocess.run(["taskset", "-c", allowed_cpus(count), sys.executable, "-c",
                          "from kivra.sweeps.cluster import usable_cpus; print(usable_cpus())"],
                         check=True, capture_output=True, text=True).stdout
    assert int(out) == count


@pytest.mark.parametrize("files, group, quota", [
    ({"cpu.max": "max 100000"}, "/", None),
    ({"cpu.max": "200000 100000"}, "/", 2.0),
    ({"cpu.max": "400000 100000", "a/cpu.max": "150000 100000", "a/b/cpu.max": "max 100000"},
     "/a/b", 1.5),
    ({"cpu.max": "50000 100000", "a/b/cpu.max": "300000 100000"}, "/a/b", 0.5),
    ({"a/cpu.max": "junk"}, "/a", None),
    ({}, "/missing", None),
])
def test_cgroup_quota_is_the_tightest_on_the_way_up(tmp_path, files, group, quota):
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text + "\n")
    assert cgroup_cpu_quota(tmp_path, group) == quota
    expected = len(os.sched_getaffinity(0)) if quota is None else min(
        len(os.sched_getaffinity(0)), math.ceil(quota))
    assert usable_cpus(tmp_path, group) == expected


def test_repeated_sweeps_reuse_one_cluster_of_the_usable_cpus(tmp_path):
    script = tmp_path / "two_sweeps.py"
    script.write_text(CHILD)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")]))
    run = subprocess.run(["taskset", "-c", allowed_cpus(2), sys.executable, str(script),
                          str(tmp_path / "results.pickle")],
                         capture_output=True, text=True, env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout.splitlines()[-1])
    assert report["usable"] == 2 and report["workers"] == 2
    first_address, second_address = report["addresses"]
    assert first_address is not None and first_address == second_address
    assert "Traceback" not in run.stderr  # the kept cluster closed in order at exit

    with open(tmp_path / "results.pickle", "rb") as f:
        first, second = pickle.load(f)
    expected = serial_results()
    assert len(first) == 2 * math.prod(len(v) for v in GRID.values())
    assert_same_figures(first, expected)
    assert_same_figures(second, expected)


def test_a_sweep_that_raises_does_not_leave_its_cluster_for_the_next():
    def stop(done, total):
        raise RuntimeError("stopped by the caller")

    with pytest.raises(RuntimeError, match="stopped by the caller"):
        kivra.sweep(GRID, CYCLES, workers=1, progress=stop)
    assert embedded_address() is None
    assert_same_figures(kivra.sweep(GRID, CYCLES, workers=1), serial_results())
    assert embedded_address() is not None
