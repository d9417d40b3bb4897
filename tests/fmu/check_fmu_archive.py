#!/usr/bin/python3
"""An FMU archive is packed reproducibly.

  check_fmu_archive.py --time EPOCH FMU...

modelDescription.xml comes first and the other entries follow in byte order;
every entry carries the fixed time EPOCH (UTC), no extra field and a fixed
mode; no directory entries. Windows binaries inside carry no PE timestamp.
"""

import argparse
import struct
import sys
import time
import zipfile


def pe_timestamp(data):
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    (stamp,) = struct.unpack_from("<I", data, pe + 8)
    return stamp


def problems(path, epoch):
    found = []
    fixed = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [i.filename for i in infos]
        expected = ["modelDescription.xml"] + sorted(
            (n for n in names if n != "modelDescription.xml"), key=lambda n: n.encode())
        if names != expected:
            found.append("%s: entries in the order %s, not %s" % (path, names, expected))
        for info in infos:
            where = "%s: %s" % (path, info.filename)
            if info.is_dir():
                found.append(where + " is a directory entry")
            if info.date_time != fixed:
                found.append("%s has the time %s, not %s" % (where, info.date_time, fixed))
            if info.extra:
                found.append(where + " has an extra field")
            mode = info.external_attr >> 16
            want = 0o100755 if info.filename.startswith("binaries/") else 0o100644
            if mode != want:
                found.append("%s has the mode %o, not %o" % (where, mode, want))
            if info.filename.endswith(".dll"):
                stamp = pe_timestamp(archive.read(info))
                if stamp != 0:
                    found.append("%s has the PE timestamp %s" % (where, stamp))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--time", type=int, required=True)
    parser.add_argument("fmu", nargs="+")
    args = parser.parse_args()
    found = [p for path in args.fmu for p in problems(path, args.time)]
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
