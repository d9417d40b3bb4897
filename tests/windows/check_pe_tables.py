#!/usr/bin/python3
"""Checks the export and import tables of a Windows PE file from `objdump -p`.

  check_pe_tables.py OBJDUMP FILE [--dll-name NAME --exports NAME...]

With --dll-name and --exports, the export directory must carry that name and
export exactly those names (no more, no fewer, undecorated). In every case
the file must import only DLLs that are part of Windows itself, so that it
runs without any MinGW runtime DLL beside it.
"""

import argparse
import re
import subprocess
import sys

# DLLs every Windows x86-64 installation provides. The MinGW runtime DLLs
# (libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll) are not among
# them on purpose.
SYSTEM_DLLS = {
    "kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll", "advapi32.dll",
    "shell32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll", "bcrypt.dll",
    "ucrtbase.dll", "shlwapi.dll", "psapi.dll", "dbghelp.dll",
}


def is_system_dll(name):
    lower = name.lower()
    return lower in SYSTEM_DLLS or lower.startswith("api-ms-win-")


def parse(dump):
    """Returns (export directory name or None, exported names, imported DLLs)."""
    dir_name = None
    exports = []
    imports = []
    in_name_table = False
    for line in dump.splitlines():
        m = re.match(r"^Name\s+[0-9a-fA-F]+\s+(\S+)\s*$", line)
        if m and dir_name is None:
            dir_name = m.group(1)
            continue
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_name_table = True
            continue
        if in_name_table:
            m = re.match(r"^\s+\[\s*\d+\]\s+(\S+)\s*$", line)
            if m:
                exports.append(m.group(1))
                continue
            in_name_table = False
        m = re.match(r"^\s+DLL Name:\s+(\S+)\s*$", line)
        if m:
            imports.append(m.group(1))
    return dir_name, exports, imports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("objdump")
    ap.add_argument("file")
    ap.add_argument("--dll-name")
    ap.add_argument("--exports", nargs="+")
    args = ap.parse_args()

    dump = subprocess.run([args.objdump, "-p", args.file], check=True,
                          capture_output=True, text=True).stdout
    dir_name, exports, imports = parse(dump)
    print(f"{args.file}:")
    print(f"  export directory name: {dir_name}")
    print(f"  exports ({len(exports)}): {' '.join(exports)}")
    print(f"  imports ({len(imports)}): {' '.join(imports)}")

    faults = []
    if args.exports is not None:
        if dir_name != args.dll_name:
            faults.append(f"export directory is named {dir_name!r}, expected {args.dll_name!r}")
        extra = sorted(set(exports) - set(args.exports))
        missing = sorted(set(args.exports) - set(exports))
        if extra:
            faults.append(f"unexpected exports: {' '.join(extra)}")
        if missing:
            faults.append(f"missing exports: {' '.join(missing)}")
        if len(exports) != len(set(exports)):
            faults.append("an export name appears twice")
    if not any(d.lower() == "kernel32.dll" for d in imports):
        faults.append("no import of KERNEL32.dll found (objdump output not understood?)")
    foreign = [d for d in imports if not is_system_dll(d)]
    if foreign:
        faults.append(f"imports DLLs that are not part of Windows: {' '.join(foreign)}")

    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
