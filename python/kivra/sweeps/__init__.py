"""Sweeps: many runs of the pack model on Dask distributed (kivra.sweep)."""
from .runner import SweepInterrupted, sweep

__all__ = ["sweep", "SweepInterrupted"]
