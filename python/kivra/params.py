"""Cell and pack parameter sets: the built-in cell or a JSON file (the file
layout is in the README)."""
from __future__ import annotations

import json
import os
from typing import Mapping, Optional, Union

from . import _kivra


class ParameterSet:
    """A complete, validated parameter set (immutable).

    ParameterSet.load(path), ParameterSet.from_json(text),
    ParameterSet.from_dict(d) and ParameterSet.builtin() make one; an
    invalid set raises ValueError naming the key path and what is wrong, an
    unreadable file OSError. A set pickles as its JSON text."""

    def __init__(self, handle, source: Optional[str] = None):
        self._handle = handle
        self.source = source

    @classmethod
    def builtin(cls) -> "ParameterSet":
        return cls(_kivra.Params.builtin(), "built-in")

    @classmethod
    def load(cls, path: Union[str, os.PathLike]) -> "ParameterSet":
        path = os.fspath(path)
        return cls(_kivra.Params.load_file(path), path)

    @classmethod
    def from_json(cls, text: str, source: Optional[str] = None) -> "ParameterSet":
        return cls(_kivra.Params.load_json(text), source)

    @classmethod
    def from_dict(cls, layout: Mapping[str, object]) -> "ParameterSet":
        try:
            text = json.dumps(layout, allow_nan=False)
        except (TypeError, ValueError) as e:
            raise ValueError(f"parameter set: {e}") from None
        return cls.from_json(text, "dict")

    @property
    def name(self) -> str:
        """The set's "name" ("" when it has none)."""
        return self._handle.name

    def to_json(self) -> str:
        """The set in the file layout (each number the shortest text that reads
        back to the same float)."""
        return self._handle.to_json()

    def to_dict(self) -> dict:
        return json.loads(self.to_json())

    def write(self, path: Union[str, os.PathLike]) -> None:
        """Writes the set as a JSON file (beside `path` first, then renamed)."""
        self._handle.write_file(os.fspath(path))

    def __reduce__(self):
        return (ParameterSet.from_json, (self.to_json(), self.source))

    def __repr__(self) -> str:
        return f"<kivra.ParameterSet {self.name or '(unnamed)'} from {self.source}>"


ParamsLike = Union[None, str, os.PathLike, Mapping[str, object], ParameterSet]


def parameter_set(params: ParamsLike) -> Optional[ParameterSet]:
    """None (the built-in cell), or the set that a path, a dict in the file
    layout or a ParameterSet stands for."""
    if params is None or isinstance(params, ParameterSet):
        return params
    if isinstance(params, (str, os.PathLike)):
        return ParameterSet.load(params)
    if isinstance(params, Mapping):
        return ParameterSet.from_dict(params)
    raise TypeError("params must be None, a parameter-set path, a dict in the file layout or "
                    f"a ParameterSet, not {type(params).__name__}")
