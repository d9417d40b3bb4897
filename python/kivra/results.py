"""Reading the result MAT-file a Pack writes at finish()."""
from __future__ import annotations

import os
from typing import Dict, Union

import numpy as np


def _plain(value):
    """MAT structures as dicts, column vectors as 1-D arrays."""
    if hasattr(value, "_fieldnames"):
        return {name: _plain(getattr(value, name)) for name in value._fieldnames}
    if isinstance(value, np.ndarray):
        if value.dtype == object:
            return [_plain(v) for v in value.ravel()]
        if value.ndim == 2 and value.shape[1] == 1:
            return value[:, 0]
    return value


def read_result(path: Union[str, os.PathLike]) -> Dict[str, object]:
    """Reads a result MAT-file (with scipy.io.loadmat) into a dict of its
    variables. ``rt_tout``, the logged model times (oldest first), comes
    back as a 1-D array; structures become dicts of their fields."""
    from scipy.io import loadmat

    content = loadmat(os.fspath(path), struct_as_record=False)
    return {name: _plain(value) for name, value in content.items() if not name.startswith("__")}
