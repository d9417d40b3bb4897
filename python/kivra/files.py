"""Result files that appear whole or not at all, with numbers as the C++
core writes them.

AtomicFile(target) is a context manager holding an exclusive temporary
file beside target (its name in `.path`, never a link, permissions from the
umask) for writers that write by name, such as h5py and matplotlib; on a
clean exit it is synced and renamed over target and the folder synced, on
an exception it is removed and target is left as it was.
"""
from __future__ import annotations

import os
from typing import Iterable, Sequence, Union

from ._kivra import AtomicFile, csv_text, number_text

__all__ = ["AtomicFile", "csv_text", "number_text", "write_text", "write_csv"]

PathLike = Union[str, os.PathLike]


def write_text(path: PathLike, text: str) -> None:
    """text (UTF-8) as the new contents of path."""
    with AtomicFile(os.fspath(path)) as f:
        f.write(text.encode("utf-8"))


def write_csv(path: PathLike, header: Sequence[str], rows: Iterable[Sequence]) -> None:
    """A header and rows as the new contents of path: floats in the shortest
    form that reads back exactly, None as an empty field."""
    write_text(path, csv_text(list(header), rows))
