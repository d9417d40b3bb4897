#!/usr/bin/env python3
"""The closing line of `make test`: how many tests each stage ran, read from
the stage's own output (CTest's summary, GoogleTest's totals).

usage: test-summary.py LOG_DIR FUZZ_SECONDS
LOG_DIR holds unit.log, sanitizer.log (CTest), thread.log (GoogleTest runs)
and fuzz.log (CTest, one test per fuzz target). Exits 1, naming the stage,
when a log lacks its count or shows a failure.
"""
import re
import sys
from pathlib import Path

CTEST_SUMMARY = re.compile(r"^\d+% tests passed, (\d+) tests? failed out of (\d+)", re.M)
GTEST_RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test suites? ran\.", re.M)
GTEST_FAILED = re.compile(r"^\[  FAILED  \] ", re.M)


class StageError(Exception):
    pass


def read(log_dir, name):
    path = Path(log_dir) / f"{name}.log"
    try:
        return path.read_text(errors="replace")
    except OSError as e:
        raise StageError(f"cannot read {path}: {e.strerror}") from None


def ctest_count(log_dir, stage):
    found = CTEST_SUMMARY.findall(read(log_dir, stage))
    if not found:
        raise StageError(f"{stage}.log has no CTest summary")
    failed, total = (int(n) for n in found[-1])
    if failed:
        raise StageError(f"{stage}.log: {failed} of {total} tests failed")
    return total


def gtest_count(log_dir, stage):
    text = read(log_dir, stage)
    ran = GTEST_RAN.findall(text)
    if not ran:
        raise StageError(f"{stage}.log has no GoogleTest totals")
    if GTEST_FAILED.search(text):
        raise StageError(f"{stage}.log shows failed tests")
    return sum(int(n) for n in ran)


def summary(log_dir, fuzz_seconds):
    unit = ctest_count(log_dir, "unit")
    sanitizer = ctest_count(log_dir, "sanitizer")
    thread = gtest_count(log_dir, "thread")
    fuzz = ctest_count(log_dir, "fuzz")
    return (f"make test: all passed: unit {unit}, sanitizer {sanitizer}, thread {thread}, "
            f"fuzz {fuzz} targets \u00d7 {fuzz_seconds} s")


def main(argv):
    if len(argv) != 3:
        print("usage: test-summary.py LOG_DIR FUZZ_SECONDS", file=sys.stderr)
        return 2
    try:
        print(summary(argv[1], argv[2]))
    except StageError as e:
        print(f"make test: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
