"""The KIVRA_Battery pack model from Python.

    import kivra
    pack = kivra.Pack(capacity_Ah=5.0)
    df = pack.run(kivra.profiles.default(), every=100)
    kivra.plot(df, "run.png")

Pack runs drive cycles (DataFrames or dicts of arrays) in C++ and returns
the outputs as a DataFrame; profiles holds the built-in cycles; read_result
reads the result MAT-file; plot draws the outputs.
"""
from . import profiles
from .pack import CapacityWarning, Pack
from .lanes import Lanes
from .params import ParameterSet
from .protocol import Protocol
from .sweeps import sweep
from .plotting import plot
from .results import read_result
from .variables import INPUTS, OUTPUTS, STATES, STEP_SIZE, Variable
from ._kivra import version as _library_version

__version__ = _library_version()

__all__ = ["Pack", "Lanes", "CapacityWarning", "ParameterSet", "Protocol", "sweep", "profiles", "plot", "read_result", "INPUTS",
           "OUTPUTS", "STATES", "STEP_SIZE", "Variable"]
