"""Fitting a cell's tables to measured pulse tests: kivra.fit.fit_cell and
the kivra-fit command.

    from kivra.fit import fit_cell
    result = fit_cell(["hppc_10C.csv", "hppc_45C.csv"], soc_init=1.0,
                      inputs={"n_series": 8})
    result.write("my-cell.json")
    result.report("fit-report/")

Stage 1 reads first estimates off each pulse; stage 2 refines them by least
squares on the whole runs with the model in the loop.
"""
from .core import Comparison, FitResult, fit_cell
from .data import TestData, read_csv
from .segments import SplitRules
from .tables import GROUPS

__all__ = ["fit_cell", "FitResult", "Comparison", "TestData", "read_csv", "SplitRules", "GROUPS"]
