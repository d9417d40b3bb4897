"""Cell and pack parameter sets."""
from __future__ import annotations


class ParameterSet:
    """A validated cell and pack parameter set."""

    @classmethod
    def load(cls, path):
        raise NotImplementedError("parameter sets are not part of this build yet")

    @classmethod
    def from_json(cls, text, source=None):
        raise NotImplementedError("parameter sets are not part of this build yet")
