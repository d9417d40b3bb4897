#!/usr/bin/python3
"""Runs the API example on Linux and under Wine; output and result file must match.

  compare_example.py --linux EXE --windows EXE --wine WINE --work DIR
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys


def run(cmd, cwd, env=None):
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return proc.stdout.replace(b"\r\n", b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    (work / "linux").mkdir(parents=True)
    (work / "windows").mkdir(parents=True)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    linux = run([args.linux, "--bits", "result.mat"], work / "linux")
    windows = run([args.wine, args.windows, "--bits", "result.mat"], work / "windows", env)
    faults = []
    if linux != windows:
        faults.append("the printed values differ")
    if len(linux.splitlines()) != 13:
        faults.append(f"expected a header and 12 rows, got {len(linux.splitlines())} lines")
    mats = [(work / side / "result.mat").read_bytes() for side in ("linux", "windows")]
    if mats[0] != mats[1]:
        faults.append("the result files differ")
    if len(mats[0]) != 8192:
        faults.append(f"result file of {len(mats[0])} bytes, expected 8192")
    for fault in faults:
        print(f"FAIL: {fault}")
    if not faults:
        print(f"same {len(linux.splitlines()) - 1} rows and {len(mats[0])}-byte result file")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
