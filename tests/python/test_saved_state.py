"""Saved states and pickling: a run split anywhere and continued from its
blob, in this process or another, gives the uninterrupted run."""
import os
import pickle
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
import multiprocessing

import pytest

import kivra
from conftest import PARAMS, assert_same_bits

CYCLE = {"time_s": [0.0, 1.5, 4.0], "current1_A": [60.0, -45.0, 20.0]}


CELL = PARAMS / "example-20Ah-cell.json"


def _first_half():
    pack = kivra.Pack(CELL, capacity_Ah=20.0, temp_init_C=30.0)
    pack.run(CYCLE, duration=2.5)
    return pack


def _second_half(pack):
    return pack.run(CYCLE, every=3, duration=3.0, states=True)


def _continue_pickled(data):
    return _second_half(pickle.loads(data))


def test_restore_continues_bit_for_bit():
    pack = _first_half()
    blob = pack.save_state()
    expected = _second_half(pack)

    fresh = kivra.Pack(CELL, capacity_Ah=20.0, temp_init_C=30.0)
    fresh.restore_state(blob)
    assert fresh.time == pytest.approx(2.5) and fresh.steps == 2500
    assert_same_bits(_second_half(fresh), expected)
    # The saved state belongs to its cell: another cell's instance refuses it.
    with pytest.raises(ValueError):
        kivra.Pack().restore_state(blob)
    # Restoring rewinds a Pack that has run on.
    pack.restore_state(blob)
    assert_same_bits(_second_half(pack), expected)


def test_pickled_pack_continues_in_this_and_another_process():
    pack = _first_half()
    data = pickle.dumps(pack)
    expected = _second_half(pack)
    assert_same_bits(_continue_pickled(data), expected)
    with ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
        assert_same_bits(pool.submit(_continue_pickled, data).result(), expected)


@pytest.mark.parametrize("damage", [
    lambda b: b[: len(b) // 2],
    lambda b: b[:-1],
    lambda b: b[:40] + bytes([b[40] ^ 0x01]) + b[41:],
    lambda b: b[:-3] + bytes([b[-3] ^ 0x80]) + b[-2:],
    lambda b: b"",
    lambda b: b"not a saved state at all" * 10,
], ids=["half", "last_byte_missing", "header_bit", "tail_bit", "empty", "foreign"])
def test_damaged_blob_is_refused_and_changes_nothing(damage):
    pack = _first_half()
    blob = pack.save_state()
    with pytest.raises(ValueError):
        pack.restore_state(damage(blob))
    assert pack.save_state() == blob


@pytest.mark.parametrize("when", ["created", "reset", "finished"])
def test_pickle_of_a_pack_that_logged_nothing_round_trips(when):
    pack = kivra.Pack()
    if when == "reset":
        pack.run(CYCLE, duration=0.5)
        pack.reset()
    elif when == "finished":
        pack.finish()
    copy = pickle.loads(pickle.dumps(pack))
    assert copy.save_state() == pack.save_state()
    if when == "finished":
        pack.reset()
        copy.reset()
    assert_same_bits(copy.run(CYCLE, duration=1.2, states=True),
                     pack.run(CYCLE, duration=1.2, states=True))


# Run in a fresh interpreter: memory full of a marker is freed before the
# Pack is made, and malloc fills new blocks with the given byte.
_BLOB_OF_A_FRESH_PROCESS = """
import sys
import kivra
junk = [bytearray(b"PLANTED-HEAP-MARKER" * (n // 19)) for n in (8000, 8192, 16384) * 32]
del junk
fresh = kivra.Pack()
stepped = kivra.Pack()
stepped.run({"time_s": [0.0, 1.0], "current1_A": [30.0, -20.0]}, duration=0.3)
sys.stdout.write(fresh.save_state().hex() + " " + stepped.save_state().hex())
"""


def test_blobs_depend_only_on_the_run():
    blobs = []
    for perturb in ("90", "165"):
        env = dict(os.environ, MALLOC_PERTURB_=perturb)
        run = subprocess.run([sys.executable, "-c", _BLOB_OF_A_FRESH_PROCESS], env=env,
                             check=True, capture_output=True, text=True)
        blobs.append([bytes.fromhex(h) for h in run.stdout.split()])
    assert blobs[0] == blobs[1]
    for blob in blobs[0]:
        assert b"PLANTED" not in blob
