"""One battery pack model instance driven from Python."""
from __future__ import annotations

import logging
import numbers
import os
import warnings
from typing import Dict, List, Mapping, Optional, Union

import numpy as np
import pandas as pd

from . import _kivra, profiles
from .cycles import CycleLike, prepare_cycle, refuse_overridden, steps_for
from .params import ParamsLike, parameter_set
from .protocol import Protocol, steps_frame
from .variables import (INPUT_INDEX, INPUT_NAMES, INPUTS, OUTPUT_NAMES, OUTPUTS, STATE_NAMES,
                        STATES, TIME_COLUMN, describe, unknown_input)

_log = logging.getLogger("kivra")

#: Model steps between kept rows unless a run says otherwise (kivra-host's too).
DEFAULT_EVERY = _kivra.DEFAULT_EVERY

#: The figures of a run, in the order Pack.summary gives them.
SUMMARY_NAMES = ("soc_start", "soc_end", "volts_min_V", "volts_max_V", "temp_max_C",
                 "discharged_Ah", "charged_Ah", "discharged_kWh", "charged_kWh",
                 "discharge_limit_zero_s", "charge_limit_zero_s", "counter_empty_s",
                 "counter_full_s", "demand_clipped_s", "demand_clipped_kWh",
                 "demand_out_of_reach_s")


#: How a Python user gives a parameter set whose charge limit follows the capacity.
_PARAMS_HINT = 'params="examples/params/builtin-scaled.json"'


class CapacityWarning(UserWarning):
    """A capacity that does not do what it suggests: the parameter set's
    charge counter keeps a limit other than the capacity (the built-in cell
    holds 4.4 Ah whatever capacity_Ah says), so the SOC does not scale."""


def _number(name: str, value) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"input {name!r} must be a number, not {value!r}")
    return float(value)


def _input_vector(base: np.ndarray, values: Mapping[str, object]) -> np.ndarray:
    vector = base.copy()
    for name, value in values.items():
        if name not in INPUT_INDEX:
            raise unknown_input(name)
        vector[INPUT_INDEX[name]] = _number(name, value)
    return vector


def _real_values(values: np.ndarray, what: str) -> np.ndarray:
    # Integers and floats become float64; booleans, complex numbers, text
    # and objects are no model inputs, and a wider float would be rounded.
    dtype = values.dtype
    if dtype.kind not in "iuf" or (dtype.kind == "f" and dtype.itemsize > 8):
        raise TypeError(f"inputs: {what} must hold real numbers (floats or integers), "
                        f"not dtype {dtype}")
    return values


def _input_rows(inputs) -> np.ndarray:
    rows = np.asarray(inputs)
    if rows.ndim != 2 or rows.shape[1] != len(INPUT_NAMES):
        raise ValueError(f"inputs must be an (n, {len(INPUT_NAMES)}) array, one row of the "
                         f"{len(INPUT_NAMES)} inputs (in the order of kivra.INPUTS) per step, "
                         f"not shape {rows.shape}")
    _real_values(rows, "the array")
    return np.ascontiguousarray(rows, dtype=np.float64)


def _check_out(out, rows: int, block: np.ndarray) -> None:
    shape = (rows, len(OUTPUT_NAMES))
    if (not isinstance(out, np.ndarray) or out.dtype != np.float64 or out.shape != shape
            or not out.flags.c_contiguous or not out.flags.writeable):
        raise ValueError(f"out must be a C-contiguous, writable float64 array of shape {shape}")
    if np.may_share_memory(out, block):
        raise ValueError("out must not overlap the inputs")


class Pack:
    """A battery pack model: one independent instance of the model.

    Pack(params=None, *, result_path=None, log_rows=1000, log_decimation=1,
         check_inputs=True, **inputs)

    params
        The cell and pack parameter set: None for the built-in cell, the
        path of a parameter file (JSON), a dict in the file layout, or a
        kivra.ParameterSet. An invalid set raises ValueError naming the key
        path, an unreadable file OSError.
    inputs
        Starting values of model inputs by name, e.g. ``capacity_Ah=5``,
        ``soc_init=0.8``. Inputs nobody sets have their defaults. An unknown
        name raises KeyError listing the valid ones. The inputs:

    {inputs}

    result_path
        Where finish() writes the result MAT-file (the logged model times,
        variable ``rt_tout``); None writes none.
    log_rows, log_decimation
        The time log keeps the last `log_rows` logged steps and logs one
        step in `log_decimation`.
    check_inputs
        True (the default): an input the model cannot compute with raises
        ValueError naming it and its range, wherever it comes from (the
        keywords, set(), step(), a cycle's rows), and the Pack keeps its
        inputs and state, so that its next step is that of a run that never
        saw the value. The ranges: n_series and n_parallel whole numbers
        from 1 to 2147483647; capacity_Ah and thermal_mass_JK finite and
        > 0; soc_init from 0 to 1; heat_cond_WK finite and >= 0; the
        currents, ambient_temp_C, temp_init_C and volts_gain finite;
        passthru_in, spare_in6 and spare_in7 anything. False: every value
        goes to the model as given, as the library's exports take it.

    With the built-in cell and capacity_Ah other than 4.4 (or any set whose
    charge limit does not follow the capacity) a CapacityWarning says what
    the SOC will do, when the Pack is made, when set() changes the
    capacity or soc_init and when a cycle gives a capacity_Ah column.

    Inputs hold until something changes them: the keyword inputs, set(),
    step() and the rows of a cycle given to run() (after a run the inputs
    are those of its last step). The model starts from ``soc_init`` and
    ``temp_init_C`` as they are at the first step.

    A Pack pickles (its parameters, options and complete saved state), so
    it can move between processes and continue there bit for bit. Distinct
    Packs may run at the same time from different threads; a Pack used by
    two threads at once serialises their calls.
    """

    def __init__(self, params: ParamsLike = None, *, result_path: Optional[str] = None,
                 log_rows: int = 1000, log_decimation: int = 1, check_inputs: bool = True,
                 **inputs: float):
        self._params = parameter_set(params)
        self._warned: List[str] = []  # the capacity warnings given, in order
        self._options = (None if result_path is None else os.fspath(result_path),
                         int(log_rows), int(log_decimation), bool(check_inputs))
        self._start = _input_vector(np.array([v.default for v in INPUTS]), inputs)
        # Inputs the caller fixed: a cycle column may not silently replace them.
        self._keywords = tuple(inputs)
        self._set_since_run: set = set()
        self._instance = _kivra.Instance(self._params_handle(),
                                         self._options[0] or "", self._options[1],
                                         self._options[2], self._options[3])
        self._instance.set_inputs(self._start)
        self._summary = None
        self._summary_text = ""
        self._forward_messages()
        self._warn_capacity(self._start[INPUT_INDEX["capacity_Ah"]],
                            self._start[INPUT_INDEX["soc_init"]])

    def _params_handle(self):
        return None if self._params is None else self._params._handle

    def _warn_capacity(self, capacity: float, soc_init: float, varies: bool = False,
                       source: str = "", stacklevel: int = 3) -> None:
        """Warns on behalf of the caller of the public method (stacklevel)."""
        text = _kivra.capacity_warning(self._params_handle(), float(capacity), float(soc_init),
                                       varies, source, _PARAMS_HINT)
        if text:
            self._warned.append(text)
            warnings.warn(text, CapacityWarning, stacklevel=stacklevel)

    # -- inputs ---------------------------------------------------------
    @property
    def params(self):
        """The parameter set (a kivra.ParameterSet), None for the built-in cell."""
        return self._params

    @property
    def inputs(self) -> Dict[str, float]:
        """The inputs in force, by name."""
        return dict(zip(INPUT_NAMES, self._instance.inputs().tolist()))

    def set(self, **inputs: float) -> None:
        """Sets inputs by name; they apply from the next step."""
        vector = _input_vector(self._instance.inputs(), inputs)
        self._instance.set_inputs(vector)
        self._set_since_run.update(inputs)
        if "capacity_Ah" in inputs or "soc_init" in inputs:
            self._warn_capacity(vector[INPUT_INDEX["capacity_Ah"]],
                                vector[INPUT_INDEX["soc_init"]])

    # -- stepping -------------------------------------------------------
    def step(self, inputs: Optional[Mapping[str, float]] = None, **more: float) -> Dict[str, float]:
        """One step of 1 ms with the given inputs (a dict and/or keywords;
        the others hold). Returns the 13 outputs by name: the values at the
        start of the step, computed with these inputs."""
        values = dict(inputs or {}, **more)
        vector = _input_vector(self._instance.inputs(), values) if values else self._instance.inputs()
        return dict(zip(OUTPUT_NAMES, self._instance.step(vector).tolist()))

    def step_many(self, inputs: Union[np.ndarray, pd.DataFrame],
                  out: Optional[np.ndarray] = None) -> Union[np.ndarray, pd.DataFrame]:
        """n steps of 1 ms in one call, from n rows of inputs; the fast way
        to step a Pack from Python (a loop of step() pays for a Python call
        at every step, many times the step itself).

        inputs
            An (n, 14) array of real numbers, one row per step, the columns
            in the order of kivra.INPUTS; or a DataFrame whose columns are
            input names: the inputs it does not give hold the values they
            have in this Pack.

        out
            An (n, 13) C-contiguous, writable float64 array to write the
            outputs into, returned (not with a DataFrame). Reusing one
            across calls spares the cost of a new array's memory, which
            the kernel provides as the first writes touch it.

        Returns the outputs: an (n, 13) float64 array, row k computed with
        row k of the inputs, columns in the order of kivra.OUTPUTS; for a
        DataFrame, a DataFrame with the same index and the output names as
        columns. The results are those of n calls of step() with the same
        inputs, bit for bit. Afterwards the inputs in force are those of the
        last row. The steps run in C++ without the GIL; Ctrl-C ends them at
        a step boundary with KeyboardInterrupt (the Pack keeps the steps
        taken).
        """
        if isinstance(inputs, pd.DataFrame):
            if out is not None:
                raise TypeError("out is for array inputs; a DataFrame gets a new DataFrame")
            block = self._input_block(inputs)
        else:
            block = _input_rows(inputs)
        if out is not None:
            _check_out(out, len(block), block)
        try:
            outputs = self._instance.step_many(block, out)
        finally:
            self._forward_messages()
        if isinstance(inputs, pd.DataFrame):
            return pd.DataFrame(outputs, index=inputs.index, columns=list(OUTPUT_NAMES))
        return outputs

    def _input_block(self, frame: pd.DataFrame) -> np.ndarray:
        block = np.empty((len(frame), len(INPUT_NAMES)))
        block[:] = self._instance.inputs()
        if not frame.columns.is_unique:
            raise ValueError("inputs: a DataFrame column name appears twice")
        for name in frame.columns:
            if name not in INPUT_INDEX:
                raise unknown_input(name)
            block[:, INPUT_INDEX[name]] = _real_values(frame[name].to_numpy(), f"column {name!r}")
        return block

    def run(self, cycle: Union[CycleLike, str, os.PathLike], interp: str = "hold",
            every: int = DEFAULT_EVERY,
            duration: Optional[float] = None, states: bool = False,
            power_limits: str = "clip") -> pd.DataFrame:
        """Runs a drive cycle and returns the outputs as a DataFrame.

        cycle
            A profile name as kivra-host --profile takes it (``"default"``,
            ``"hppc"``, ``"cc:RATE"``), the path of a cycle file (read as
            kivra-host --cycle reads it, see profiles.read_cycle_file), or
            a DataFrame or a dict of 1-D arrays: ``time_s`` (seconds from
            the start of this run, finite and strictly increasing; it may
            also be the DataFrame's index) and any model inputs by name.
            Times start at 0 and never decrease; rows of equal time are a
            step change (the last of them holds from that time on).
            ``power_kW`` may replace ``current1_A``: the pack's power
            demand in kW, positive on discharge, turned into a current each
            step from the model's last reported state so that P = V x I
            (as kivra-host does; the first step of a run assumes 3.2 V per
            series cell). A value out of its range (see check_inputs) stops
            the run with ValueError at that step; with check_inputs=False
            values pass as given, NaN and inf included. Inputs the cycle
            does not give keep the values they have in this Pack.
        interp
            ``"hold"``: a row's values hold until the next row's time;
            ``"linear"``: values are interpolated between rows (``"zoh"``
            is another name for ``"hold"``, as kivra-host takes it). Before the
            first row and after the last, that row's values hold.
        every
            Keep one row every `every` steps, starting with the first; the
            last row is always the final time (the outputs there, after the
            last step, as kivra-host's closing call gives them). Default:
            every 100th step (0.1 s), as kivra-host's ``--every``; 1 keeps
            every step.
        duration
            Seconds to run: round(duration / 0.001) steps. Default: up to
            the cycle's last time.
        states
            Also return the 7 model states (at the time of each kept row):

        {states}

        power_limits
            ``"clip"``: a power demand is held within the limits the model
            reported (batt_max_chg_pwr_kW ... batt_max_dis_pwr_kW);
            ``"ignore"``: passed as asked.

        Returns a DataFrame indexed by model time ``time_s`` (the start of
        each kept step; the values belong to that time) with the 13 outputs
        as columns (and the states when asked; ``attrs["ambient_temp_C"]``
        holds the ambient temperature of each row, for the plot):

        {outputs}

        The run's figures (SOC at start and end, voltage extremes, maximum
        temperature, throughput, time with a limit at zero or the counter
        empty or full; kivra-host's summary) are in ``pack.summary``
        afterwards.

        The whole cycle runs in C++ without the GIL; the results are the
        same, bit for bit, as kivra-host's and the library's exports' on the
        same inputs. The run continues from the Pack's current time (reset()
        goes back to 0); a power demand is converted from the run's own
        start. Bad input raises KeyError or ValueError naming the column or
        row before anything runs; so does a cycle column that would replace
        an input given as a keyword to Pack() or by set() since the last run
        (the cycle gives that input at every step). Ctrl-C ends the run at a
        step boundary with KeyboardInterrupt; the Pack keeps the state reached.
        """
        if isinstance(cycle, (str, os.PathLike)):
            cycle = profiles.load(cycle)
        prepared = prepare_cycle(cycle)
        refuse_overridden(self._keywords, prepared, "Pack keyword", "the cycle")
        refuse_overridden(sorted(self._set_since_run), prepared, "Pack.set", "the cycle")
        _kivra.check_interp(str(interp))
        if isinstance(every, bool) or not isinstance(every, numbers.Integral) or every < 1:
            raise ValueError(f"every must be a whole number of steps >= 1, not {every!r}")
        _kivra.check_power_limits(str(power_limits))
        steps = steps_for(duration, float(prepared.times[-1]))
        self._warn_cycle_capacity(prepared)
        try:
            times, outputs, ambient, state_values, summary = self._instance.run(
                prepared.times, prepared.values, prepared.names, prepared.slots, prepared.power,
                self._instance.inputs(), interp, power_limits, steps, int(every), bool(states))
        finally:
            self._forward_messages()
        self._set_since_run.clear()
        self._summary_text = summary.pop("text")
        self._summary = summary
        index = pd.Index(times, name=TIME_COLUMN)
        frame = pd.DataFrame(outputs, index=index, columns=list(OUTPUT_NAMES))
        if states:
            frame = pd.concat(
                [frame, pd.DataFrame(state_values, index=index, columns=list(STATE_NAMES))],
                axis=1)
        # For the plot: the ambient temperature each row was computed with.
        frame.attrs["ambient_temp_C"] = ambient
        return frame

    def _warn_cycle_capacity(self, prepared) -> None:
        if "capacity_Ah" not in prepared.names:
            return
        column = prepared.values[prepared.names.index("capacity_Ah")]
        inputs = self._instance.inputs()
        soc = inputs[INPUT_INDEX["soc_init"]]
        if "soc_init" in prepared.names:
            soc = prepared.values[prepared.names.index("soc_init")][0]
        if (column == column[0]).all():
            self._warn_capacity(column[0], soc, source="column capacity_Ah", stacklevel=4)
        else:
            self._warn_capacity(inputs[INPUT_INDEX["capacity_Ah"]], soc, varies=True,
                                stacklevel=4)

    def run_protocol(self, protocol: Union[Protocol, str], every: int = DEFAULT_EVERY,
                     interp: str = "hold", power_limits: str = "clip") -> pd.DataFrame:
        """Runs a test protocol (a Protocol, or its text) from the Pack's
        present state and inputs, as ``kivra-host --protocol`` does, and
        returns the outputs as a DataFrame indexed by ``time_s``, with the
        columns ``step`` (1, 2, ... in the order the steps ran) and
        ``cycle`` (the outermost Repeat's iteration, 0 outside) after the 13
        outputs.

        Rows: every `every`-th model step from the first (default 100, as
        kivra-host), the last model step of each step (so that each stop is
        a row of its own) and the outputs at the final time. Every step's stop conditions and the
        global stops are checked at every 1 ms model step; a voltage hold
        picks each step's current from the model's own evaluation.
        `interp` and `power_limits` apply to the cycles of ``Run`` steps, as
        in run().

        The executed steps (start and end time, end reason, charge and
        energy) are in ``pack.protocol_steps`` afterwards, the run's figures in
        ``pack.summary``. The whole protocol runs in C++ without the GIL. A
        Run file that cannot be read raises ValueError before anything runs.
        Ctrl-C ends the run at a step boundary with KeyboardInterrupt; the
        Pack keeps the state reached.
        """
        if not isinstance(protocol, Protocol):
            protocol = Protocol(protocol)
        if isinstance(every, bool) or not isinstance(every, numbers.Integral) or every < 1:
            raise ValueError(f"every must be a whole number of steps >= 1, not {every!r}")
        _kivra.check_interp(str(interp))
        _kivra.check_power_limits(str(power_limits))
        try:
            times, outputs, steps, cycles, ambient, executed, end, stop, summary = (
                self._instance.run_protocol(protocol._handle, interp, power_limits, int(every)))
        finally:
            self._forward_messages()
        self._summary_text = summary.pop("text")
        summary["end"] = end
        summary["global_stop"] = stop
        self._summary = summary
        self._protocol_steps = steps_frame(executed)
        frame = pd.DataFrame(outputs, index=pd.Index(times, name=TIME_COLUMN),
                             columns=list(OUTPUT_NAMES))
        frame["step"] = steps
        frame["cycle"] = cycles
        frame.attrs["ambient_temp_C"] = ambient
        return frame

    @property
    def protocol_steps(self) -> pd.DataFrame:
        """The steps the last run_protocol() executed, one row each, with the
        columns of steps.csv (empty before a run)."""
        return getattr(self, "_protocol_steps", steps_frame([]))

    # -- time and run control -------------------------------------------
    @property
    def time(self) -> float:
        """Model time in seconds (steps taken x 0.001)."""
        return self._instance.time()

    @property
    def steps(self) -> int:
        """Steps taken since creation or reset()."""
        return self._instance.step_count()

    @property
    def summary(self) -> Dict[str, float]:
        """The figures of the last run(), by name: soc_start, soc_end,
        volts_min_V and volts_max_V (leaving out the held start value),
        temp_max_C, discharged_Ah, charged_Ah, discharged_kWh, charged_kWh,
        the seconds with discharge_limit_zero_s, charge_limit_zero_s,
        counter_empty_s, counter_full_s, with a power demand clipped
        (demand_clipped_s, demand_clipped_kWh not delivered) or out of
        reach (demand_out_of_reach_s), and steps. print(pack.summary_text)
        shows them as kivra-host prints them."""
        if self._summary is None:
            raise RuntimeError("no run yet: the summary belongs to Pack.run")
        return dict(self._summary)

    @property
    def summary_text(self) -> str:
        """The figures of the last run() as kivra-host prints them."""
        self.summary  # noqa: B018 - raises before the first run
        return self._summary_text

    @property
    def outputs(self) -> Dict[str, float]:
        """The outputs of the last step, by name."""
        return dict(zip(OUTPUT_NAMES, self._instance.outputs().tolist()))

    @property
    def states(self) -> Dict[str, float]:
        """The 7 model states now, by name."""
        return dict(zip(STATE_NAMES, self._instance.states().tolist()))

    def reset(self) -> None:
        """Back to time 0 with the inputs given at creation; the log restarts."""
        self._instance.reset()
        self._instance.set_inputs(self._start)
        self._forward_messages()

    def finish(self) -> None:
        """Ends the run and writes the result file, if one was asked for
        (OSError when it cannot be written). Afterwards only reset(),
        the getters and save_state() are allowed."""
        try:
            self._instance.finish()
        finally:
            self._forward_messages()

    # -- saved state ----------------------------------------------------
    def save_state(self) -> bytes:
        """The complete run as bytes: clocks, states, inputs, outputs and
        the time log. restore_state() continues from it bit for bit."""
        return self._instance.save_state()

    def restore_state(self, blob: bytes) -> None:
        """Continues from a saved state of a Pack with the same parameter
        set and log options. A damaged or foreign blob raises ValueError
        and leaves this Pack as it was."""
        if not isinstance(blob, (bytes, bytearray, memoryview)):
            raise TypeError(f"a saved state is bytes, not {type(blob).__name__}")
        self._instance.restore_state(bytes(blob))
        self._forward_messages()

    def __reduce__(self):
        return (_rebuild, (self._params, self._options, dict(zip(INPUT_NAMES, self._start)),
                           self.save_state(), self._keywords))

    def __repr__(self) -> str:
        return f"<kivra.Pack at t={self.time:g} s, {self.steps} steps>"

    def _forward_messages(self) -> None:
        for is_error, text in self._instance.take_messages():
            for line in text.splitlines():
                if line.strip():
                    _log.log(logging.WARNING if is_error else logging.INFO, "%s", line)


def _rebuild(params, options, start, blob, keywords=()) -> Pack:
    # Pickles made before check_inputs existed hold three options.
    result_path, log_rows, log_decimation, check_inputs = (tuple(options) + (True,))[:4]
    with warnings.catch_warnings():
        # The Pack warned when it was made; a copy says nothing new.
        warnings.simplefilter("ignore", CapacityWarning)
        pack = Pack(params, result_path=result_path, log_rows=log_rows,
                    log_decimation=log_decimation, check_inputs=check_inputs, **start)
    pack._keywords = tuple(keywords)
    pack.restore_state(blob)
    return pack


Pack.__doc__ = Pack.__doc__.replace("{inputs}", describe(INPUTS).replace("\n", "\n    "))
Pack.run.__doc__ = (Pack.run.__doc__
                    .replace("{outputs}", describe(OUTPUTS).replace("\n", "\n        "))
                    .replace("{states}", describe(STATES).replace("\n", "\n        ")))

