"""Ctrl-C during the C++ loops of Pack.run, Pack.run_protocol and
Pack.step_many: a child
process in the middle of a long run gets SIGINT, ends the run within a
second with KeyboardInterrupt, and its Pack stays usable: it steps and runs
on, and its saved state continues in a fresh Pack exactly as it does."""
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent("""
    import signal, sys, time
    import numpy as np
    import kivra

    signal.signal(signal.SIGINT, signal.default_int_handler)
    long_runs = {
        "run": lambda p: p.run({"time_s": [0.0, 100000.0], "current1_A": [2.0, 2.0]}),
        "run_protocol": lambda p: p.run_protocol("Discharge at 0.1 A for 30 h"),
        "step_many": lambda p: p.step_many(rows),
    }
    if sys.argv[1] == "step_many":
        rows = np.tile(np.array([v.default for v in kivra.INPUTS]), (BLOCK_ROWS, 1))
    pack = kivra.Pack(soc_init=0.9)
    print("running", flush=True)
    try:
        long_runs[sys.argv[1]](pack)
        sys.exit("the run was not interrupted")
    except KeyboardInterrupt:
        print(time.monotonic(), pack.steps, flush=True)

    twin = kivra.Pack(soc_init=0.9)
    twin.restore_state(pack.save_state())
    assert twin.steps == pack.steps and twin.time == pack.time
    for p in (pack, twin):
        p.step(current1_A=3.0)
    assert pack.outputs == twin.outputs, (pack.outputs, twin.outputs)
    short = pack.run({"time_s": [0.0, 0.5], "current1_A": [1.0, 1.0]})
    assert len(short) == 6 and short.index[0] == twin.time
    print("usable", flush=True)
""")

RUN_STEPS = 100_000_000  # model steps of the uninterrupted run: minutes of work
# Rows of the interrupted step_many: about half a second of steps or more,
# and 430 MB of inputs and outputs; the signal comes 0.1 s in.
BLOCK_ROWS = 2_000_000
CHILD = CHILD.replace("BLOCK_ROWS", str(BLOCK_ROWS))


@pytest.mark.parametrize("how, delay, steps_at_most", [("run", 0.5, RUN_STEPS),
                                                       ("run_protocol", 0.5, RUN_STEPS),
                                                       ("step_many", 0.1, BLOCK_ROWS)])
def test_ctrl_c_ends_the_run_and_leaves_the_pack_usable(how, delay, steps_at_most):
    child = subprocess.Popen([sys.executable, "-c", CHILD, how], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(delay)  # well into the C++ loop
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    lines = out.splitlines()
    assert child.returncode == 0 and lines[-1:] == ["usable"], (out, err)
    ended, steps = lines[0].split()
    assert float(ended) - sent < 1.0
    assert 0 < int(steps) < steps_at_most
