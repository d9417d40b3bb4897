#!/usr/bin/python3
"""Runs one protocol through the Linux kivra-host and through kivra-host.exe
under Wine; every result file must be identical byte for byte.

  compare_protocol.py --linux-host EXE --windows-host EXE --wine WINE
                      --protocol TEXT --work DIR
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys

FILES = ("outputs.csv", "steps.csv", "outputs.mat", "KIVRA_Battery.mat")


def run(cmd, cwd, env=None):
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} exited {proc.returncode}: "
                 f"{proc.stderr.decode(errors='replace')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux-host", required=True)
    parser.add_argument("--windows-host", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--protocol", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    common = ["--protocol", args.protocol, "--every", "1", "--quiet"]
    run([args.linux_host, *common, "--out", "linux"], work)
    run([args.wine, args.windows_host, *common, "--out", "windows"], work, env)
    faults = []
    for name in FILES:
        linux = (work / "linux" / name).read_bytes()
        windows = (work / "windows" / name).read_bytes()
        if linux != windows:
            faults.append(f"{name} differs")
    steps = (work / "linux" / "steps.csv").read_text().splitlines()
    if len(steps) < 5:
        faults.append(f"steps.csv has {len(steps) - 1} steps, expected at least 4")
    for fault in faults:
        print(f"FAIL: {fault}")
    if not faults:
        print(f"same {', '.join(FILES)} over {len(steps) - 1} steps")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
