"""Shared pieces of the Python package's tests: where the built programs are,
running kivra-host, and comparing results bit for bit."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("KIVRA_BUILD_DIR", SOURCE_DIR / "build"))
HOST = Path(os.environ.get("KIVRA_HOST", BUILD_DIR / "kivra-host"))
MODULE = Path(os.environ.get("KIVRA_MODULE", BUILD_DIR / "KIVRA_Battery.so"))
CYCLES = SOURCE_DIR / "tests" / "windows"
PARAMS = SOURCE_DIR / "examples" / "params"


def run_host(out_dir: Path, *args: str) -> pd.DataFrame:
    """Runs kivra-host with `args` into out_dir; its outputs.csv, indexed by
    time_s. What it printed is left in out_dir/stdout.txt."""
    run = subprocess.run([str(HOST), "--quiet", "--allow-nonfinite", "--format", "csv",
                          "--out", str(out_dir), *args], check=True, capture_output=True,
                         text=True)
    (out_dir / "stdout.txt").write_text(run.stdout)
    return read_outputs_csv(out_dir / "outputs.csv")


def read_outputs_csv(path: Path) -> pd.DataFrame:
    # round_trip: every 17-digit value reads back to exactly the double written.
    return pd.read_csv(path, index_col="time_s", float_precision="round_trip")


def bits(values) -> np.ndarray:
    """The values' bit patterns, with every NaN made one pattern (the sign and
    payload of a NaN are not part of the result)."""
    a = np.array(values, dtype=np.float64, copy=True)
    a[np.isnan(a)] = np.nan
    return a.view(np.uint64)


def assert_same_bits(actual: pd.DataFrame, expected: pd.DataFrame) -> None:
    """Same index and columns, and every value the same double."""
    assert list(actual.columns) == list(expected.columns)
    assert actual.shape == expected.shape
    np.testing.assert_array_equal(bits(actual.index), bits(expected.index))
    differ = bits(actual.to_numpy()) != bits(expected.to_numpy())
    if differ.any():
        row, col = np.argwhere(differ)[0]
        pytest.fail(f"{differ.sum()} values differ; first at time {actual.index[row]!r}, "
                    f"{actual.columns[col]}: {actual.iat[row, col]!r} != {expected.iat[row, col]!r}")
