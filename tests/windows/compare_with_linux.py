#!/usr/bin/python3
"""Runs one cycle through the Linux host with the Linux module and through
kivra-host.exe with the DLL under Wine, and requires identical results.

  compare_with_linux.py --linux-host EXE --windows-host EXE --wine WINE
                        --cycle CSV --duration S --work DIR [--require WHAT...]
                        [--windows-user-setup]

Both runs write every step (--every 1) and the final time. Their outputs.csv
must be identical byte for byte (which, with round-trip number formatting,
means bit for bit), and so must their outputs.mat and "KIVRA_Battery.mat". --require names what the cycle must be
seen to exercise in the Linux run, so that a cycle that no longer reaches a
regime does not pass unnoticed.

--windows-user-setup gives the Windows run the cycle with CRLF line endings
and a user locale with a decimal comma, as a Windows desktop commonly has;
its results must still equal those of the plain Linux run.

--unicode-names gives the Windows run its cycle file and output folder under
names in CJK characters.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import time

STEP_S = 0.001
MAT_NAMES = ("outputs.mat", "KIVRA_Battery.mat")
UNICODE_CYCLE = "走行サイクル.csv"
UNICODE_OUT = "結果 出力"
WINE_TIMEOUT_S = 300


def windows_path(path):
    """Path of a Unix file as a Windows program under Wine sees it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(label, cmd, env):
    start = time.monotonic()
    proc = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=WINE_TIMEOUT_S)
    elapsed = time.monotonic() - start
    print(f"{label}: exit {proc.returncode} after {elapsed:.2f} s: {' '.join(cmd)}")
    if proc.returncode != 0:
        sys.stdout.write(proc.stdout.decode(errors="replace"))
        sys.stderr.write(proc.stderr.decode(errors="replace"))
    return proc.returncode, elapsed


def read_csv(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    header = lines[0].decode().split(",")
    rows = [line.decode().split(",") for line in lines[1:]]
    return data, header, rows


def bits(text):
    try:
        return struct.pack("<d", float(text))
    except ValueError:
        return None


def describe_difference(linux_data, wine_data):
    """Says where two CSV files first differ and whether the numbers differ too."""
    if b"\r" in wine_data:
        return "the Windows CSV has CR characters (expected LF line endings)"
    a = linux_data.split(b"\n")
    b = wine_data.split(b"\n")
    for lineno, (la, lb) in enumerate(zip(a, b), start=1):
        if la == lb:
            continue
        fa, fb = la.decode(errors="replace").split(","), lb.decode(errors="replace").split(",")
        for col, (x, y) in enumerate(zip(fa, fb), start=1):
            if x != y:
                same = bits(x) is not None and bits(x) == bits(y)
                kind = "same value, different text" if same else "different values"
                return f"line {lineno}, field {col}: Linux {x!r}, Windows {y!r} ({kind})"
        return f"line {lineno}: Linux has {len(fa)} fields, Windows {len(fb)}"
    return f"Linux CSV has {len(a)} lines, Windows {len(b)}"


def column(header, rows, name):
    i = header.index(name)
    return [float(r[i]) for r in rows]


def check_requirements(header, rows, wanted):
    cur = column(header, rows, "batt_current_A")
    soc = column(header, rows, "ees_SOC")
    temp = column(header, rows, "batt_temp_C")
    cells = [float(c) for r in rows for c in r]
    held_full = any(cur[k] < 0 and soc[k] >= 0.5 and soc[k] == soc[k - 1]
                    for k in range(1, len(rows)))
    checks = {
        "discharge": any(c > 0 for c in cur),
        "charge": any(c < 0 for c in cur),
        "rest": any(c == 0 for c in cur),
        "empty": any(c > 0 and s == 0 for c, s in zip(cur, soc)),
        "full": held_full,
        "cold": any(t < -30 for t in temp),
        "hot": any(t > 55 for t in temp),
        "nan": any(math.isnan(c) for c in cells),
        "inf": any(c == math.inf for c in cells) and any(c == -math.inf for c in cells),
    }
    faults = []
    for what in wanted:
        if what not in checks:
            faults.append(f"unknown requirement {what!r} (known: {', '.join(checks)})")
        elif not checks[what]:
            faults.append(f"the cycle does not exercise '{what}'")
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux-host", required=True)
    ap.add_argument("--windows-host", required=True)
    ap.add_argument("--wine", required=True)
    ap.add_argument("--cycle", required=True)
    ap.add_argument("--duration", required=True, type=float)
    ap.add_argument("--work", required=True)
    ap.add_argument("--require", nargs="*", default=[])
    ap.add_argument("--windows-user-setup", action="store_true")
    ap.add_argument("--params", help="parameter set both hosts run with")
    ap.add_argument("--unicode-names", action="store_true")
    args = ap.parse_args()

    linux_out = os.path.join(args.work, "linux")
    wine_out = os.path.join(args.work, UNICODE_OUT if args.unicode_names else "wine")
    for d in (linux_out, wine_out):
        shutil.rmtree(d, ignore_errors=True)
    os.makedirs(args.work, exist_ok=True)

    common = ["--every", "1", "--duration", repr(args.duration), "--quiet", "--allow-nonfinite"]
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    linux_params = ["--params", os.path.abspath(args.params)] if args.params else []
    wine_params = ["--params", windows_path(args.params)] if args.params else []
    rc, _ = run("linux", [args.linux_host, "--cycle", os.path.abspath(args.cycle),
                          "--out", os.path.abspath(linux_out)] + linux_params + common, env)
    if rc != 0:
        print("FAIL: the Linux run failed", file=sys.stderr)
        return 1
    wine_cycle = args.cycle
    wine_env = dict(env)
    if args.windows_user_setup:
        wine_cycle = os.path.join(args.work, "cycle-crlf.csv")
        with open(args.cycle, "rb") as src, open(wine_cycle, "wb") as dst:
            dst.write(src.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        wine_env.update(LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
    if args.unicode_names:
        wine_cycle = os.path.join(args.work, UNICODE_CYCLE)
        shutil.copyfile(args.cycle, wine_cycle)
    rc, wine_s = run("wine", [args.wine, args.windows_host, "--cycle", windows_path(wine_cycle),
                              "--out", windows_path(wine_out)] + wine_params + common,
                     wine_env)
    if rc != 0:
        print("FAIL: the Windows run under Wine failed", file=sys.stderr)
        return 1

    faults = []
    linux_data, header, rows = read_csv(os.path.join(linux_out, "outputs.csv"))
    wine_csv = os.path.join(wine_out, "outputs.csv")
    if not os.path.exists(wine_csv):
        print(f"FAIL: the Windows run wrote no {wine_csv}", file=sys.stderr)
        return 1
    with open(wine_csv, "rb") as f:
        wine_data = f.read()

    steps = round(args.duration / STEP_S)
    if len(rows) != steps + 1:
        faults.append(f"the Linux CSV has {len(rows)} rows, expected {steps + 1} "
                      "(one per step and the final time)")
    if linux_data != wine_data:
        faults.append("outputs.csv differs: " + describe_difference(linux_data, wine_data))
    else:
        print(f"outputs.csv identical: {len(rows)} rows x {len(header)} columns, "
              f"{len(linux_data)} bytes")

    for name in MAT_NAMES:
        mats = []
        for d in (linux_out, wine_out):
            p = os.path.join(d, name)
            mats.append(open(p, "rb").read() if os.path.exists(p) else None)
        if mats[0] is None or mats[1] is None:
            faults.append(f"{name} missing: Linux {'ok' if mats[0] else 'missing'}, "
                          f"Windows {'ok' if mats[1] else 'missing'}")
        elif mats[0] != mats[1]:
            first = next((i for i, (x, y) in enumerate(zip(*mats)) if x != y),
                         min(map(len, mats)))
            faults.append(f"{name} differs: Linux {len(mats[0])} bytes, Windows "
                          f"{len(mats[1])} bytes, first difference at byte {first}")
        else:
            print(f"{name} identical: {len(mats[0])} bytes")

    faults += check_requirements(header, rows, args.require)
    print(f"wine run: {wine_s:.2f} s for {steps} steps")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
