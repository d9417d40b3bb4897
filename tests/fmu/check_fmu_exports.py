#!/usr/bin/python3
"""The FMU binary exports exactly the functions its FMI version declares.

  check_fmu_exports.py --header H --version N (--elf SO | --pe DLL --objdump OBJDUMP)

The function names are read from the declarations header (its X-macro list
and the FMI 3.0 getter/setter pairs); the binary's dynamic symbols (ELF) or
export table (PE) must be that set, nothing more. A PE file must also import
only Windows' own DLLs.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))
import check_pe_tables  # noqa: E402

# Functions per version in the published standard.
FUNCTION_COUNTS = {2: 34, 3: 75}


def declared(header, version):
    text = open(header).read()
    names = set(re.findall(r"X\([^,()]+,\s*(fmi%d\w+)," % version, text))
    for kind in re.findall(r"^\s*FMI3_ACCESSORS\(X,\s*(\w+),", text, re.M):
        names.update({"fmi3Get" + kind, "fmi3Set" + kind})
    return names


def elf_exports(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--header", required=True)
    p.add_argument("--version", type=int, required=True)
    p.add_argument("--elf")
    p.add_argument("--pe")
    p.add_argument("--objdump")
    a = p.parse_args()
    want = declared(a.header, a.version)
    if len(want) != FUNCTION_COUNTS[a.version]:
        print("read %d function names from %s, expected %d" %
              (len(want), a.header, FUNCTION_COUNTS[a.version]))
        return 1
    if a.elf:
        got = elf_exports(a.elf)
    else:
        dump = subprocess.run([a.objdump, "-p", a.pe], check=True,
                              capture_output=True, text=True).stdout
        dir_name, exports, imports = check_pe_tables.parse(dump)
        got = set(exports)
        foreign = [d for d in imports if not check_pe_tables.is_system_dll(d)]
        if foreign:
            print("imports DLLs that are not part of Windows: %s" % ", ".join(foreign))
            return 1
    missing, extra = sorted(want - got), sorted(got - want)
    if missing or extra:
        print("missing exports: %s\nunexpected exports: %s" % (missing, extra))
        return 1
    print("%d exports, exactly the FMI %d.0 functions" % (len(got), a.version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
