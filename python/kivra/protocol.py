"""Test protocols: steps at a current, power or voltage, rests, drive-cycle
segments, Repeat blocks and global stops, in the language of kivra-host's
--protocol (see the README)."""
from __future__ import annotations

import os
from typing import Iterable, Optional, Union

import pandas as pd

from . import _kivra

#: Columns of the table of executed steps (Pack.steps), as in steps.csv.
STEP_COLUMNS = ["step", "cycle", "line", "start_s", "end_s", "model_steps", "end_reason",
                "charge_Ah", "energy_Wh", "text"]


class Protocol:
    """A test protocol, read and checked when it is made.

    ``Protocol("Discharge at 1C until 3.0 V/cell; Rest for 10 min")`` takes
    the text (steps separated by ``;`` or line ends); ``Protocol([...])``
    takes one step or block line per item; ``Protocol.read(path)`` reads a
    file. ``Run FILE.csv`` paths are taken from `base_dir` (the file's folder
    for read(), otherwise the working directory). A text that does not
    follow the language raises ValueError ``SOURCE:LINE:COLUMN: expected
    ..., found ...``.
    """

    def __init__(self, steps: Union[str, Iterable[str]], *, base_dir: Optional[str] = None,
                 source: str = "protocol"):
        self.text = steps if isinstance(steps, str) else "\n".join(steps)
        self.source = source
        self.base_dir = os.path.abspath(base_dir if base_dir is not None else os.getcwd())
        self._handle = _kivra.parse_protocol(self.text, source, self.base_dir)

    @classmethod
    def read(cls, path) -> "Protocol":
        """Reads a protocol file."""
        path = os.fspath(path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        return cls(text, base_dir=os.path.dirname(os.path.abspath(path)), source=path)

    def __repr__(self) -> str:
        return f"Protocol({self.text!r})"

    def __reduce__(self):
        return (_rebuild, (self.text, self.base_dir, self.source))


def _rebuild(text, base_dir, source) -> Protocol:
    return Protocol(text, base_dir=base_dir, source=source)


def steps_frame(rows) -> pd.DataFrame:
    """The executed steps as a DataFrame, one row per step."""
    return pd.DataFrame([list(r) for r in rows], columns=STEP_COLUMNS)
