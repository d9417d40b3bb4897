"""Sweeps: many runs of the pack model on Dask distributed (kivra.sweep)."""
from .runner import SweepFailed, SweepInterrupted, sweep
from .script_guard import UnguardedScript

__all__ = ["sweep", "SweepFailed", "SweepInterrupted", "UnguardedScript"]
