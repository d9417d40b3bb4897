"""The cases and cycles of a sweep, checked and put in order on the client."""
from __future__ import annotations

import itertools
import os
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd

from .. import profiles
from ..cycles import prepare_cycle
from ..protocol import Protocol
from ..variables import INPUT_NAMES

#: The case column naming a parameter-set file (None or empty: the built-in cell).
PARAMS_COLUMN = "params"

CasesLike = Union[pd.DataFrame, Mapping[str, object]]
CyclesLike = Union[str, os.PathLike, pd.DataFrame, Mapping[str, object], Sequence[object]]


def _values(value) -> list:
    if isinstance(value, (str, bytes, os.PathLike)) or np.ndim(value) == 0:
        return [value]
    return list(value)


def case_table(cases: CasesLike) -> pd.DataFrame:
    """The cases as a table, one row per case in order: a grid (dict of
    lists, the Cartesian product with the first key varying slowest) or an
    explicit table. Columns are model inputs and `params`."""
    if isinstance(cases, pd.DataFrame):
        table = cases.reset_index(drop=True).copy()
    elif isinstance(cases, Mapping):
        names = list(cases)
        rows = itertools.product(*(_values(cases[n]) for n in names))
        table = pd.DataFrame(list(rows), columns=names)
    else:
        raise TypeError("cases must be a dict of lists (a grid) or a DataFrame (one row per "
                        f"case), not {type(cases).__name__}")
    if len(table) == 0:
        raise ValueError("the sweep has no cases")
    for name in table.columns:
        if name == PARAMS_COLUMN:
            table[name] = [_params_path(v) for v in table[name]]
        elif name in INPUT_NAMES:
            column = table[name]
            if pd.api.types.is_bool_dtype(column) or not pd.api.types.is_numeric_dtype(column):
                raise ValueError(f"case column {name!r} is not numeric (dtype {column.dtype})")
            table[name] = column.astype(np.float64)
        else:
            raise KeyError(f"case column {name!r} is neither an input of the model nor "
                           f"{PARAMS_COLUMN!r}; valid inputs: {', '.join(INPUT_NAMES)}")
    return table


def _params_path(value) -> Optional[str]:
    if value is None or (isinstance(value, float) and np.isnan(value)) or value == "":
        return None
    if isinstance(value, (str, os.PathLike)):
        return os.fspath(value)
    raise ValueError(f"case column {PARAMS_COLUMN!r} holds parameter-set paths, not {value!r}")


def _load_cycle(source, base: Optional[Path]) -> pd.DataFrame:
    if isinstance(source, (pd.DataFrame, Protocol)):
        return source
    if isinstance(source, Mapping):
        return pd.DataFrame(dict(source))
    if isinstance(source, (str, os.PathLike)):
        return profiles.load(source, base)
    raise TypeError("a cycle is a DataFrame, a CSV path, a profile name or a kivra.Protocol, "
                    f"not {source!r}")


def _name_of(source, index: int) -> str:
    if isinstance(source, str) and profiles.is_profile_name(source):
        return source
    if isinstance(source, (str, os.PathLike)):
        return Path(os.fspath(source)).stem
    return f"protocol{index}" if isinstance(source, Protocol) else f"cycle{index}"


def named_cycles(cycles: CyclesLike, base: Optional[Path] = None) -> Dict[str, pd.DataFrame]:
    """The cycles by name: a dict name -> cycle, or one cycle or a list of
    them (DataFrames, CSV paths, profile names, kivra.Protocol objects),
    named after the profile, the file's stem or their position. Relative paths are taken from base."""
    if isinstance(cycles, Mapping) and not _looks_like_cycle(cycles):
        items = [(str(name), source) for name, source in cycles.items()]
    else:
        sources = (list(cycles) if isinstance(cycles, (list, tuple)) else [cycles])
        items = [(_name_of(s, i), s) for i, s in enumerate(sources)]
    if not items:
        raise ValueError("the sweep has no cycles")
    named: Dict[str, pd.DataFrame] = {}
    for name, source in items:
        if name in named:
            raise ValueError(f"two cycles are named {name!r}; give them as a dict of names")
        frame = _load_cycle(source, base)
        if isinstance(frame, Protocol):
            named[name] = frame  # read and checked when it was made
            continue
        try:
            prepare_cycle(frame)
        except (KeyError, ValueError) as e:
            raise type(e)(f"cycle {name!r}: {e.args[0]}") from None
        named[name] = frame
    return named


def _looks_like_cycle(mapping: Mapping) -> bool:
    return "time_s" in mapping


def case_labels(table: pd.DataFrame) -> List[dict]:
    """Each case's inputs (by name) and parameter-set path."""
    inputs = [c for c in table.columns if c != PARAMS_COLUMN]
    has_params = PARAMS_COLUMN in table.columns
    out = []
    for row in table.itertuples(index=False):
        values = row._asdict()
        out.append({"inputs": {n: float(values[n]) for n in inputs},
                    "params": values[PARAMS_COLUMN] if has_params else None})
    return out
