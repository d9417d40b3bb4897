#!/usr/bin/python3
"""Runs a command and requires a given exit status and a text on standard error.

  expect_exit.py STATUS TEXT -- COMMAND [ARGS...]
"""

import os
import subprocess
import sys


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    status, text, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[4:]
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    err = proc.stderr.decode(errors="replace")
    print(f"exit {proc.returncode}: {' '.join(cmd)}")
    print(f"stderr: {err.strip()}")
    faults = []
    if proc.returncode != status:
        faults.append(f"exit status {proc.returncode}, expected {status}")
    if text not in err:
        faults.append(f"standard error does not mention {text!r}")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
