"""Many packs stepped together: one case per lane, run in vector registers."""
from __future__ import annotations

import numbers
import os
import warnings
from typing import Dict, List, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd

from . import _kivra, profiles
from .cycles import CycleLike, prepare_cycle, refuse_overridden, steps_for
from .pack import _PARAMS_HINT, DEFAULT_EVERY, CapacityWarning, Pack, _input_vector, _real_values
from .params import ParamsLike, parameter_set
from .variables import INPUT_NAMES, INPUTS, OUTPUT_NAMES, TIME_COLUMN, INPUT_INDEX

#: The index level that names the case of each row of Lanes.run.
CASE_COLUMN = "case"


def _case_dicts(cases) -> List[Dict[str, float]]:
    if isinstance(cases, pd.DataFrame):
        if not cases.columns.is_unique:
            raise ValueError("cases: a DataFrame column name appears twice")
        return [dict(row) for row in cases.to_dict("records")]
    cases = list(cases)
    for i, case in enumerate(cases):
        if not isinstance(case, Mapping):
            raise TypeError(f"case {i} must be a dict of inputs, not {type(case).__name__}")
    return [dict(case) for case in cases]


def _parameter_sets(params, count: int) -> list:
    if isinstance(params, (list, tuple)):
        if len(params) != count:
            raise ValueError(f"params: {len(params)} parameter sets for {count} cases")
        return [parameter_set(p) for p in params]
    return [parameter_set(params)] * count


class Lanes:
    """Many independent packs stepped together, one case per lane.

    Lanes(cases, params=None, check_inputs=True)

    cases
        A list of dicts of starting inputs by name (the keywords Pack()
        takes, e.g. ``{"soc_init": 0.8, "capacity_Ah": 5.0}``), or a
        DataFrame of them, one row per case. Inputs a case does not give
        have their defaults.
    params
        One parameter set for every case (as Pack takes it: None, a path, a
        dict in the file layout or a ParameterSet), or a list of one per
        case. All sets need the same table sizes; a set of other sizes
        raises ValueError naming its case.
    check_inputs
        As for Pack: True refuses an input the model cannot compute with
        (ValueError naming the step, the lane and the input; the steps of
        that call are not taken, in any lane); False passes every value.

    Lane i's outputs, states and run are bit for bit those of
    ``Pack(params_i, **cases[i])`` fed the same inputs. The steps run in C++
    without the GIL, in AVX2 instructions where the CPU has them; Ctrl-C
    ends them at a step boundary with KeyboardInterrupt (the lanes keep the
    steps taken). Lanes keep no log, write no result file and give no run
    figures (Pack.summary); to_pack() hands a lane's run to a Pack for them.
    """

    def __init__(self, cases: Union[Sequence[Mapping[str, float]], pd.DataFrame],
                 params: Union[ParamsLike, Sequence[ParamsLike]] = None,
                 check_inputs: bool = True):
        self._cases = _case_dicts(cases)
        if not self._cases:
            raise ValueError("cases: at least one case is needed")
        self._params = _parameter_sets(params, len(self._cases))
        self._check_inputs = bool(check_inputs)
        defaults = np.array([v.default for v in INPUTS])
        self._start = np.array([_input_vector(defaults, case) for case in self._cases])
        self._handle = _kivra.Lanes([None if p is None else p._handle for p in self._params],
                                    self._check_inputs)
        self._handle.set_inputs(self._start)
        self._warn_capacity()

    def _warn_capacity(self) -> None:
        given = set()
        for params, inputs in zip(self._params, self._start):
            text = _kivra.capacity_warning(None if params is None else params._handle,
                                           float(inputs[INPUT_INDEX["capacity_Ah"]]),
                                           float(inputs[INPUT_INDEX["soc_init"]]), False, "",
                                           _PARAMS_HINT)
            if text and text not in given:
                given.add(text)
                warnings.warn(text, CapacityWarning, stacklevel=3)

    def __len__(self) -> int:
        return len(self._cases)

    @property
    def vectorized(self) -> bool:
        """True when the lanes step in AVX2 instructions."""
        return self._handle.vectorized()

    @property
    def steps(self) -> int:
        """Steps every lane has taken since creation or reset()."""
        return self._handle.step_count()

    @property
    def inputs(self) -> pd.DataFrame:
        """The inputs in force, one row per case."""
        return pd.DataFrame(self._handle.inputs(), columns=list(INPUT_NAMES))

    def outputs(self, lane: int) -> Dict[str, float]:
        """Lane's outputs of the last step, by name."""
        return dict(zip(OUTPUT_NAMES, self._handle.outputs(self._lane(lane)).tolist()))

    def _lane(self, lane) -> int:
        if isinstance(lane, bool) or not isinstance(lane, numbers.Integral) or not (
                0 <= lane < len(self)):
            raise IndexError(f"lane {lane!r}: the lanes are 0 to {len(self) - 1}")
        return int(lane)

    def step_many(self, inputs: np.ndarray) -> np.ndarray:
        """n steps of 1 ms of every lane from an (n, lanes, 14) array of
        inputs (columns in the order of kivra.INPUTS); returns the
        (n, lanes, 13) outputs, [k, i] computed with inputs [k, i]. The
        inputs in force afterwards are those of the last step."""
        block = np.asarray(inputs)
        shape = (len(self), len(INPUT_NAMES))
        if block.ndim != 3 or block.shape[1:] != shape:
            raise ValueError(f"inputs must be an (n, {shape[0]}, {shape[1]}) array: n steps of "
                             f"the {shape[1]} inputs of every lane, not shape {block.shape}")
        _real_values(block, "the array")
        return self._handle.step_many(np.ascontiguousarray(block, dtype=np.float64))

    def run(self, cycle: Union[CycleLike, str, os.PathLike], every: int = DEFAULT_EVERY,
            duration: Optional[float] = None, interp: str = "hold") -> pd.DataFrame:
        """Runs one drive cycle through every lane at once.

        The cycle (a profile name, a cycle file's path, a DataFrame or a
        dict of arrays, as Pack.run takes it) gives the inputs it has
        columns for; every lane keeps its own other inputs. every, duration
        and interp are those of Pack.run. A power_kW column is refused:
        turning a power demand into a current needs each lane's outputs of
        the step before, one step per call, which takes the speed away; run
        those cycles with Pack.run. A column that would replace an input a
        case gives is refused, as Pack.run refuses it.

        Returns one long DataFrame indexed by (``case``, ``time_s``) with
        the 13 outputs as columns: ``frame.loc[i]`` is, bit for bit, what
        ``Pack(**cases[i]).run(cycle, every=...)`` returns from the same
        point. ``attrs["ambient_temp_C"]`` holds each row's ambient
        temperature (lanes x rows).
        """
        if isinstance(cycle, (str, os.PathLike)):
            cycle = profiles.load(cycle)
        prepared = prepare_cycle(cycle)
        if any(prepared.power):
            raise ValueError("Lanes.run takes no power_kW column: converting a power demand "
                             "needs every lane's last outputs at each step, one step per call, "
                             "slower than a loop of Pack.run; use Pack.run for it")
        for i, case in enumerate(self._cases):
            refuse_overridden(case, prepared, f"case {i} input", "the cycle")
        _kivra.check_interp(str(interp))
        if isinstance(every, bool) or not isinstance(every, numbers.Integral) or every < 1:
            raise ValueError(f"every must be a whole number of steps >= 1, not {every!r}")
        steps = steps_for(duration, float(prepared.times[-1]))
        times, outputs, ambient = self._handle.run(prepared.times, prepared.values,
                                                   prepared.names, prepared.slots, str(interp),
                                                   steps, int(every))
        lanes, rows = outputs.shape[:2]
        index = pd.MultiIndex.from_arrays(
            [np.repeat(np.arange(lanes), rows), np.tile(times, lanes)],
            names=[CASE_COLUMN, TIME_COLUMN])
        frame = pd.DataFrame(outputs.reshape(lanes * rows, -1), index=index,
                             columns=list(OUTPUT_NAMES))
        frame.attrs["ambient_temp_C"] = ambient
        return frame

    def reset(self) -> None:
        """Every lane back to time 0 with its case's inputs."""
        self._handle.reset()
        self._handle.set_inputs(self._start)

    def to_pack(self, lane: int) -> Pack:
        """A Pack of lane's case and parameter set that continues its run:
        stepping or running it gives what the lane would, bit for bit."""
        lane = self._lane(lane)
        with warnings.catch_warnings():
            # The lanes warned when they were made.
            warnings.simplefilter("ignore", CapacityWarning)
            pack = Pack(self._params[lane], check_inputs=self._check_inputs,
                        **self._cases[lane])
        self._handle.copy_to(lane, pack._instance)
        return pack

    def __repr__(self) -> str:
        return f"<kivra.Lanes of {len(self)} cases at {self.steps} steps>"
