"""Names, units and descriptions of the model's variables, read from the library."""
from __future__ import annotations

from typing import NamedTuple, Tuple

from . import _kivra


class Variable(NamedTuple):
    """One variable of the model: its name, unit ("" when dimensionless),
    description and, for inputs, the value it has when nobody sets it."""

    name: str
    unit: str
    description: str
    default: float = float("nan")


INPUTS: Tuple[Variable, ...] = tuple(
    Variable(name, unit, text, default)
    for (name, unit, text), default in zip(_kivra.input_table(), _kivra.input_defaults()))
OUTPUTS: Tuple[Variable, ...] = tuple(Variable(*row) for row in _kivra.output_table())
STATES: Tuple[Variable, ...] = tuple(Variable(*row) for row in _kivra.state_table())

INPUT_NAMES: Tuple[str, ...] = tuple(v.name for v in INPUTS)
OUTPUT_NAMES: Tuple[str, ...] = tuple(v.name for v in OUTPUTS)
STATE_NAMES: Tuple[str, ...] = tuple(v.name for v in STATES)
INPUT_INDEX = {name: i for i, name in enumerate(INPUT_NAMES)}

#: Seconds of model time per step.
STEP_SIZE: float = _kivra.STEP_SIZE

#: Column a cycle may give instead of current1_A: power in kW, positive on
#: discharge, turned into current1_A each step with the last terminal voltage.
POWER_COLUMN = "power_kW"
#: The column of a cycle that holds the times of its rows.
TIME_COLUMN = "time_s"
#: The input a power column replaces.
POWER_REPLACES = "current1_A"


def did_you_mean(name: str, known) -> str:
    """ " (did you mean 'x'?)" for a name close to a known one, else ""."""
    close = _kivra.closest_name(str(name), list(known))
    return f" (did you mean {close!r}?)" if close else ""


def unknown_input(name: str) -> KeyError:
    """The error for a name that is not an input, listing the valid ones."""
    return KeyError(f"{name!r} is not an input of the model{did_you_mean(name, INPUT_NAMES)}; "
                    "valid inputs: " + ", ".join(INPUT_NAMES))


def describe(variables) -> str:
    """A table of the variables as text (for help texts)."""
    lines = []
    for v in variables:
        unit = f" [{v.unit}]" if v.unit else ""
        default = "" if v.default != v.default else f" (default {v.default:g})"
        lines.append(f"  {v.name}{unit}: {v.description}{default}")
    return "\n".join(lines)
