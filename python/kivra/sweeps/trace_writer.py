"""Writes a sweep's traces file in a process of its own.

HDF5 cannot be trusted after a failed write (a full disk): closing the file
then floods standard error and may crash the process. So the sweep sends
its traces here (pickled messages on standard input) and this process
writes them; on the first failure it reports one line on standard output
and ends at once, without touching the file again. Run as a script:
``python trace_writer.py FILE``; it imports nothing from the package.

Messages: ("attrs", {name: value}) for the root, ("add", group, attrs,
run, times, outputs), ("close", complete). The answer to "close" is "ok";
standard input ending before it leaves the file unfinished (exit 3).
"""
import os
import pickle
import re
import sys


def _reason(error: BaseException) -> str:
    text = str(error)
    found = re.search(r"error message = '([^']*)'", text)
    return found.group(1) if found else (text.splitlines() or [type(error).__name__])[0]


def _fail(what: str, error: BaseException) -> None:
    sys.stdout.write(f"cannot {what} the HDF5 file: {_reason(error)}\n")
    sys.stdout.flush()
    os._exit(1)


def main(path: str) -> None:
    stream = sys.stdin.buffer
    try:
        import h5py
        traces = h5py.File(path, "w")
    except Exception as e:  # noqa: BLE001 - any failure is the one line
        _fail("create", e)
    while True:
        try:
            message = pickle.load(stream)
        except EOFError:
            os._exit(3)
        kind = message[0]
        try:
            if kind == "attrs":
                for name, value in message[1].items():
                    traces.attrs[name] = value
            elif kind == "add":
                _, group_name, attrs, run_name, times, outputs = message
                group = traces.require_group(group_name)
                if not group.attrs:
                    for name, value in attrs.items():
                        group.attrs[name] = value
                run = group.create_group(run_name)
                run.create_dataset("time_s", data=times)
                run.create_dataset("outputs", data=outputs)
            elif kind == "close":
                traces.attrs["complete"] = message[1]
                traces.close()
                sys.stdout.write("ok\n")
                sys.stdout.flush()
                os._exit(0)
        except Exception as e:  # noqa: BLE001
            _fail("close" if kind == "close" else "write", e)


if __name__ == "__main__":
    main(sys.argv[1])
