"""Decimated outputs of every run in one HDF5 file, keyed by case.

Layout: /case_<case>/<cycle>/ holds `time_s` (rows) and `outputs`
(rows x 13, columns in the order of the attribute `columns`); each case
group carries the case's inputs and parameter set as attributes; the root
carries `columns`, `units`, `every` and `complete`. The file is written
under an exclusive temporary name beside its final one and moved there
when the sweep ends, so the path never holds a torn file.
"""
from __future__ import annotations

import os
from pathlib import Path
from typing import TYPE_CHECKING, Optional

import numpy as np

from ..files import AtomicFile
from ..variables import OUTPUT_NAMES, OUTPUTS

if TYPE_CHECKING:
    import pandas


class TraceFile:
    def __init__(self, path, every: int):
        import h5py

        self.path = Path(path)
        self._target = AtomicFile(os.fspath(self.path))
        try:
            self._file = h5py.File(self._target.path, "w")
        except BaseException:
            self._target.abandon()
            raise
        self._file.attrs["columns"] = list(OUTPUT_NAMES)
        self._file.attrs["units"] = [v.unit for v in OUTPUTS]
        self._file.attrs["every"] = every

    def add(self, case: int, cycle: str, labels: dict, times: np.ndarray,
            outputs: np.ndarray) -> None:
        group = self._file.require_group(f"case_{case:06d}")
        if not group.attrs:
            for name, value in labels["inputs"].items():
                group.attrs[name] = value
            group.attrs["params"] = labels["params"] or ""
        run = group.create_group(cycle)
        run.create_dataset("time_s", data=times)
        run.create_dataset("outputs", data=outputs)

    def close(self, complete: bool) -> None:
        self._file.attrs["complete"] = complete
        self._file.close()
        self._target.commit()

    def discard(self) -> None:
        self._file.close()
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
