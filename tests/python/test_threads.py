"""Packs are independent and release the GIL: eight of them on a thread pool
give the results they give one after another."""
from concurrent.futures import ThreadPoolExecutor

import kivra
from conftest import assert_same_bits

CYCLE = {"time_s": [0.0, 3.0, 6.0, 9.0], "current1_A": [40.0, -30.0, 80.0, 0.0],
         "ambient_temp_C": [10.0, 20.0, 30.0, 40.0]}


def _run(capacity):
    return kivra.Pack(capacity_Ah=capacity, soc_init=0.6).run(CYCLE, every=10, duration=20.0,
                                                              states=True)


def test_thread_pool_gives_the_sequential_results():
    capacities = [2.0 + 0.5 * i for i in range(8)]
    sequential = [_run(c) for c in capacities]
    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(_run, capacities))
    for a, b in zip(parallel, sequential):
        assert_same_bits(a, b)
    # The cases differ, so a mix-up between instances would show.
    assert not sequential[0]["ees_SOC"].equals(sequential[1]["ees_SOC"])


def test_one_pack_shared_by_threads_serialises_its_calls():
    pack = kivra.Pack()
    with ThreadPoolExecutor(max_workers=4) as pool:
        frames = list(pool.map(lambda _: pack.run(CYCLE, every=1000, duration=2.0), range(4)))
    # Four whole runs one after another, each continuing where one ended.
    assert pack.steps == 4 * 2000
    starts = sorted(f.index[0] for f in frames)
    assert starts == [k * 2000 * 0.001 for k in range(4)]
    for frame in frames:
        assert list(frame.index) == [frame.index[0] + k for k in (0.0, 1.0, 2.0)]
