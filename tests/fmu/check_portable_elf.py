#!/usr/bin/python3
"""A shipped Linux module loads on every glibc since the baseline.

  check_portable_elf.py [--stripped] [--any-needed] ELF...

Fails when a module binds a GLIBC_ symbol version newer than 2.28 or a
libgcc_s one newer than GCC_7.0.0 (objdump -T), or needs a shared library
(objdump -p) other than libc, libm, libdl, libpthread, libgcc_s and the
dynamic loader (unless --any-needed); with --stripped, also when it still has
a symbol table or debug sections (readelf -S).
"""

import argparse
import re
import subprocess
import sys

NEWEST = {"GLIBC": (2, 28), "GCC": (7, 0, 0)}
ALLOWED_NEEDED = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0",
                  "libgcc_s.so.1", "ld-linux-x86-64.so.2"}


def objdump(flag, path):
    return subprocess.run(["objdump", flag, path], check=True, capture_output=True,
                          text=True).stdout


def problems(path, stripped, any_needed):
    found = []
    for symbol_line in objdump("-T", path).splitlines():
        m = re.search(r"\b(GLIBC|GCC)_([0-9.]+)\)?\s+(\S+)$", symbol_line)
        if m is None:
            continue
        version = tuple(int(p) for p in m.group(2).split("."))
        if version > NEWEST[m.group(1)]:
            found.append("%s needs %s@%s_%s" % (path, m.group(3), m.group(1), m.group(2)))
    if not any_needed:
        for lib in re.findall(r"^\s*NEEDED\s+(\S+)", objdump("-p", path), re.M):
            if lib not in ALLOWED_NEEDED:
                found.append("%s needs the shared library %s" % (path, lib))
    if stripped:
        headers = subprocess.run(["readelf", "-S", "-W", path], check=True,
                                 capture_output=True, text=True).stdout
        sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", headers, re.M)
        extra = [s for s in sections if s.startswith(".debug") or s in (".symtab", ".strtab")]
        if extra:
            found.append("%s is not stripped: %s" % (path, " ".join(extra)))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stripped", action="store_true")
    parser.add_argument("--any-needed", action="store_true")
    parser.add_argument("elf", nargs="+")
    args = parser.parse_args()
    found = [p for path in args.elf for p in problems(path, args.stripped, args.any_needed)]
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
