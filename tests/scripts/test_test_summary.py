"""scripts/test-summary.py: the counts come from each stage's own output,
and a log without its count, or with a failure, fails make test."""
import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.environ.get("KIVRA_SOURCE_DIR", "."), "scripts", "test-summary.py")

CTEST_TAIL = """
100% tests passed, 0 tests failed out of {n}

Label Time Summary:
fast    =  12.00 sec*proc ({n} tests)

Total Test time (real) =  30.00 sec
"""

GTEST_RUN = """
Note: Google Test filter = OverlappingCalls.*
[==========] {n} test{s} from 1 test suite ran. (97 ms total)
[  PASSED  ] {n} test{s}.
"""


def gtest(n):
    return GTEST_RUN.format(n=n, s="" if n == 1 else "s")


GOOD = {
    "unit": "Test #1: a ... Passed\n" + CTEST_TAIL.format(n=714),
    "sanitizer": CTEST_TAIL.format(n=684),
    # Four programs, the last with one test: counts are summed.
    "thread": gtest(2) + gtest(4) + gtest(2) + gtest(1),
    "fuzz": CTEST_TAIL.format(n=4),
}


def run(tmp_path, logs):
    for stage, text in logs.items():
        (tmp_path / f"{stage}.log").write_text(text)
    return subprocess.run([sys.executable, SCRIPT, str(tmp_path), "60"],
                          capture_output=True, text=True)


def test_counts_every_stage(tmp_path):
    r = run(tmp_path, GOOD)
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("make test: all passed: unit 714, sanitizer 684, thread 9, "
                        "fuzz 4 targets \u00d7 60 s\n")


@pytest.mark.parametrize("stage, text, message", [
    ("unit", None, "cannot read"),
    ("sanitizer", "Total Test time (real) =  30.00 sec\n", "sanitizer.log has no CTest summary"),
    ("fuzz", "75% tests passed, 1 tests failed out of 4\n", "fuzz.log: 1 of 4 tests failed"),
    ("thread", "[  FAILED  ] OverlappingCalls.X\n" + gtest(2), "thread.log shows failed tests"),
    ("thread", "tsan: interface_tests\n", "thread.log has no GoogleTest totals"),
])
def test_a_missing_count_or_a_failure_fails(tmp_path, stage, text, message):
    logs = dict(GOOD)
    if text is None:
        del logs[stage]
    else:
        logs[stage] = text
    r = run(tmp_path, logs)
    assert r.returncode == 1
    assert r.stdout == ""
    assert message in r.stderr
