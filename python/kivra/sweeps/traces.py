"""Decimated outputs of every run in one HDF5 file, keyed by case.

Layout: /case_<case>/<cycle>/ holds `time_s` (rows) and `outputs`
(rows x 13, columns in the order of the attribute `columns`); each case
group carries the case's inputs and parameter set as attributes; the root
carries `columns`, `units`, `every` and `complete`. The file is written
under an exclusive temporary name beside its final one, by a process of
its own (trace_writer.py), and moved there when the sweep ends: the path
never holds a torn file, and a failed write (a full disk) removes the
temporary and leaves this process sound.
"""
from __future__ import annotations

import os
import pickle
import subprocess
import sys
from pathlib import Path
from typing import TYPE_CHECKING, Optional

import numpy as np

from ..files import AtomicFile
from ..variables import OUTPUT_NAMES, OUTPUTS

if TYPE_CHECKING:
    import pandas

_WRITER = Path(__file__).with_name("trace_writer.py")
# Runs the writer by its path without the current directory on sys.path.
_BOOT = ("import sys, runpy; sys.path[:] = [p for p in sys.path if p not in ('', '.')]; "
         "del sys.argv[0]; runpy.run_path(sys.argv[0], run_name='__main__')")


class TraceFile:
    """The traces file of one sweep. `failure` is None, or why the file
    could not be written (it is then removed and further traces dropped)."""

    def __init__(self, path, every: int):
        self.path = Path(path)
        self.failure: Optional[str] = None
        self._answer: Optional[str] = None
        self._target = AtomicFile(os.fspath(self.path))  # OSError: the folder is unwritable
        try:
            # A session of its own: Ctrl-C on the terminal does not reach it.
            self._writer = subprocess.Popen(
                [sys.executable, "-c", _BOOT, os.fspath(_WRITER), self._target.path],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                start_new_session=True)
        except BaseException:
            self._target.abandon()
            raise
        self._send(("attrs", {"columns": list(OUTPUT_NAMES),
                              "units": [v.unit for v in OUTPUTS], "every": every}))

    def add(self, case: int, cycle: str, labels: dict, times: np.ndarray,
            outputs: np.ndarray) -> None:
        attrs = dict(labels["inputs"], params=labels["params"] or "")
        self._send(("add", f"case_{case:06d}", attrs, cycle, times, outputs))

    def close(self, complete: bool) -> Optional[str]:
        """Finishes the file (its `complete` attribute as given) and moves
        it to its path; returns None, or why there is no file."""
        self._send(("close", bool(complete)))
        answer = self._finish_writer()
        if self.failure is None and answer != "ok":
            self._lose(answer or f"the trace writer ended with status {self._writer.returncode}")
        if self.failure is None:
            try:
                self._target.commit()
            except OSError as e:
                self.failure = e.strerror or str(e)
        return self.failure

    def discard(self) -> None:
        self._finish_writer()
        self._target.abandon()

    def _send(self, message) -> None:
        if self.failure is not None:
            return
        try:
            pickle.dump(message, self._writer.stdin, protocol=pickle.HIGHEST_PROTOCOL)
            self._writer.stdin.flush()
        except OSError:  # the writer ended: it says why
            self._lose(self._finish_writer() or "the trace writer ended")

    def _finish_writer(self) -> str:
        """Ends the writer's input and waits for it; its answer (once)."""
        if self._answer is None:
            try:
                self._writer.stdin.close()
            except OSError:
                pass
            self._answer = self._writer.stdout.read().decode("utf-8", "replace").strip()
            self._writer.stdout.close()
            self._writer.wait()
        return self._answer

    def _lose(self, reason: str) -> None:
        self.failure = reason
        self._target.abandon()


def read_traces(path, case: int, cycle: str) -> Optional["pandas.DataFrame"]:
    """The trace of one run as a DataFrame indexed by time_s (None when the
    file holds no such run)."""
    import h5py
    import pandas as pd

    with h5py.File(path, "r") as f:
        key = f"case_{case:06d}/{cycle}"
        if key not in f:
            return None
        run = f[key]
        return pd.DataFrame(run["outputs"][()], columns=list(f.attrs["columns"]),
                            index=pd.Index(run["time_s"][()], name="time_s"))
