// The compiled core of the Python package: model instances over the public C
// API, whole cycles run in C++ with the GIL released, and the variable tables.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "api_error.h"
#include "cycle_run.h"
#include "drive/cycle_file.h"
#include "drive/input_error.h"
#include "drive/name_suggestion.h"
#include "drive/option_values.h"
#include "model/step_size.h"
#include "drive/profiles.h"
#include "interrupt_check.h"
#include "lanes_handle.h"
#include "kivra/kivra.h"
#include "protocol/drive_cycles.h"
#include "protocol/parse.h"
#include "protocol/runner.h"
#include "pack_instance.h"
#include "params_handle.h"
#include "text_files.h"

namespace py = pybind11;

namespace kivra::internal::python {

namespace {

// Lengths of one row of inputs, outputs and states. Messages below write the first two out as 14
// and 13, so those texts have to follow a change of the counts.
constexpr int kInputCount = KIVRA_INPUT_COUNT;
constexpr int kOutputCount = KIVRA_OUTPUT_COUNT;
constexpr int kStateCount = KIVRA_STATE_COUNT;

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

using VariableRow = std::tuple<std::string, std::string, std::string>;

// count and info have to come from the same table, as in the pairs bound in the module below: info
// must have an entry for each index below count. The texts are copied into strings, so the rows do
// not depend on the engine's entries afterwards.
std::vector<VariableRow> Table(int32_t count, const kivra_variable_info* (*info)(int32_t)) {
  std::vector<VariableRow> rows;
  for (int32_t i = 0; i < count; ++i) {
    const kivra_variable_info* v = info(i);
    rows.emplace_back(v->name, v->unit, v->description);
  }
  return rows;
}

std::vector<double> InputDefaults() {
  std::vector<double> values;
  for (int32_t i = 0; i < kivra_input_count(); ++i) values.push_back(kivra_input_default(i));
  return values;
}

// Guards the raw pointer reads that follow, since the C calls get only a pointer and a count. ndim
// is tested first because shape(0) throws an index error on a 0-D array.
void RequireLength(const Array& a, py::ssize_t length, const char* what) {
  if (a.ndim() != 1 || a.shape(0) != length) {
    throw py::value_error(std::string(what) + " must be a 1-D array of " +
                          std::to_string(length) + " values");
  }
}

// An option value by the names every door takes; ValueError for another.
template <typename Parse>
auto Named(Parse parse, const std::string& text, const char* option) {
  // InputError is rethrown as the type Python sees as ValueError, with its text unchanged.
  try {
    return parse(text, option);
  } catch (const drive::InputError& e) {
    throw py::value_error(e.what());
  }
}

// Also bound as check_interp, where the value is dropped and only the exception matters.
drive::Interpolation ParseInterpolation(const std::string& text) {
  return Named(drive::ParseInterpolation, text, "interp");
}

drive::PowerLimits ParsePowerLimits(const std::string& text) {
  return Named(drive::ParsePowerLimits, text, "power_limits");
}

// Runs f(handle) with the GIL released and the instance locked.
template <typename F>
auto Locked(PackInstance& self, F&& f) {
  // The GIL is released before the wait for the mutex. A thread that waited with the GIL held
  // would stop the mutex's holder from ever taking the GIL back, and both would hang. The
  // destructors run in reverse, so the mutex is free again before this thread asks for the GIL.
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(self.mutex());
  return f(self.handle());
}

std::unique_ptr<PackInstance> CreateInstance(const std::shared_ptr<ParamsHandle>& params,
                                             const std::string& resultPath, int logMaxRows,
                                             int logDecimation, bool checkInputs) {
  // No lock is needed, as no other thread can hold the new instance yet; other Python threads can
  // run while it is built.
  py::gil_scoped_release release;
  return std::make_unique<PackInstance>(params ? params->get() : nullptr, resultPath, logMaxRows,
                                        logDecimation, checkInputs);
}

// The capacity warning of the C API ("" when there is none).
std::string CapacityWarning(const std::shared_ptr<ParamsHandle>& params, double capacity,
                            double socInit, bool varies, const std::string& source,
                            const std::string& hint) {
  const kivra_params* set = params ? params->get() : nullptr;
  // Called twice: without a buffer it gives the length n, not counting the terminator, then it
  // fills the string. The terminator of the n + 1 bytes lands on the '\0' that std::string already
  // keeps at data()[n]. Both calls need the same arguments, or the length would not fit the text.
  const size_t n = kivra_params_capacity_warning(set, capacity, socInit, varies ? 1 : 0,
                                                 source.c_str(), hint.c_str(), nullptr, 0);
  std::string text(n, '\0');
  if (n > 0) {
    kivra_params_capacity_warning(set, capacity, socInit, varies ? 1 : 0, source.c_str(),
                                  hint.c_str(), text.data(), n + 1);
  }
  return text;
}

// The buffer pointer is taken while the GIL is still held; inside Locked the lambda writes through
// it without using the array object. The other readers below work the same way.
Array Outputs(PackInstance& self) {
  Array out(kOutputCount);
  double* data = out.mutable_data();
  Locked(self, [&](kivra_instance* h) {
    Check(kivra_get_outputs(h, data, kOutputCount), h, "cannot read the outputs");
  });
  return out;
}

Array States(PackInstance& self) {
  Array out(kStateCount);
  double* data = out.mutable_data();
  Locked(self, [&](kivra_instance* h) {
    Check(kivra_get_states(h, data, kStateCount), h, "cannot read the states");
  });
  return out;
}

Array Inputs(PackInstance& self) {
  Array out(kInputCount);
  double* data = out.mutable_data();
  Locked(self, [&](kivra_instance* h) {
    Check(kivra_get_inputs(h, data, kInputCount), h, "cannot read the inputs");
  });
  return out;
}

void SetInputs(PackInstance& self, const Array& inputs) {
  RequireLength(inputs, kInputCount, "inputs");
  const double* data = inputs.data();
  Locked(self, [&](kivra_instance* h) {
    Check(kivra_set_inputs(h, data, kInputCount), h, "cannot set the inputs");
  });
}

// One step with the inputs given (all 14).
Array Step(PackInstance& self, const Array& inputs) {
  RequireLength(inputs, kInputCount, "inputs");
  Array out(kOutputCount);
  const double* in = inputs.data();
  double* data = out.mutable_data();
  Locked(self, [&](kivra_instance* h) {
    // Both calls run under one lock, so no other thread can change the inputs between them. If the
    // inputs are refused, Check throws and the step is not taken.
    Check(kivra_set_inputs(h, in, kInputCount), h, "cannot set the inputs");
    Check(kivra_step(h, data), h, "the step failed");
  });
  return out;
}

// The engine's message without its note of the step within one batch call:
// step_many makes several calls and names the row of the whole block instead.
std::string WithoutBatchStep(std::string message) {
  // Cuts the last such note, and only when the message ends with a bracket: "x (at step 3)"
  // becomes "x", while "x (at step 3) y" stays. An empty message has no note, so back() is not
  // reached for it.
  const std::size_t note = message.rfind(" (at step ");
  if (note != std::string::npos && message.back() == ')') message.erase(note);
  return message;
}

// N steps from an N x 14 block of inputs into N x 13 outputs: `out` when
// given (a C-contiguous, writable float64 array of that shape, apart from
// the inputs), a new array otherwise. The block goes through the batch call
// in pieces of InterruptCheck::kInterval rows, so that Ctrl-C ends it at a
// step boundary (the steps taken stay taken).
py::array StepMany(PackInstance& self, const Array& inputs, const py::object& given) {
  if (inputs.ndim() != 2 || inputs.shape(1) != kInputCount) {
    throw py::value_error("inputs must be an N x 14 array");
  }
  const int64_t n = inputs.shape(0);
  py::array out;
  if (given.is_none()) {
    out = Array({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(kOutputCount)});
  } else {
    out = py::reinterpret_borrow<py::array>(given);
    // isinstance stands first, because the accessors after it may only be used on a real array.
    // The tests refuse rather than convert: results are written straight into the given buffer,
    // and a converted copy would leave the caller's array unfilled.
    if (!py::isinstance<py::array>(given) || !out.dtype().is(py::dtype::of<double>()) ||
        (out.flags() & py::array::c_style) == 0 || !out.writeable() || out.ndim() != 2 ||
        out.shape(0) != n || out.shape(1) != kOutputCount) {
      throw py::value_error("out must be a C-contiguous, writable N x 13 float64 array");
    }
  }
  const double* in = inputs.data();
  double* data = static_cast<double*>(out.mutable_data());
  InterruptCheck interrupt;
  Locked(self, [&](kivra_instance* h) {
    int64_t stepped = 0;
    while (stepped < n && !interrupt.Due(stepped)) {
      const int64_t piece = std::min<int64_t>(n - stepped, InterruptCheck::kInterval);
      int64_t done = 0;
      const kivra_status status = kivra_step_batch(h, in + stepped * kInputCount,
                                                   data + stepped * kOutputCount, piece, &done);
      // Added before the status is tested, so on failure stepped is the zero-based number of the
      // refused row. If kInterval were 1000, a failure after 5 steps of the third piece would name
      // row 2005.
      stepped += done;
      if (status != KIVRA_OK) {
        ThrowStatus(status, "row " + std::to_string(stepped) + " of the inputs failed: " +
                                WithoutBatchStep(kivra_last_error(h)));
      }
    }
  });
  // Comes after Locked, when the GIL is held again, as raising a Python exception needs.
  interrupt.Raise();
  return out;
}

// Every row of a cycle: the times and [(column name, values)].
std::pair<Array, py::list> ReadRows(drive::RowSource& source) {
  const auto& columns = source.columns();
  std::vector<double> times;
  std::vector<std::vector<double>> values(columns.size());
  std::vector<double> row(columns.size());
  // Starts at the first row even if the source has been read before, as a scanned CycleFile has.
  // row is one buffer refilled by each Next, so its values are sorted into the columns at once;
  // the number of rows is known only when Next returns false.
  source.Rewind();
  double t = 0.0;
  while (source.Next(t, row.data())) {
    times.push_back(t);
    for (std::size_t c = 0; c < columns.size(); ++c) values[c].push_back(row[c]);
  }
  Array timeArray(static_cast<py::ssize_t>(times.size()));
  std::copy(times.begin(), times.end(), timeArray.mutable_data());
  py::list out;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    Array v(static_cast<py::ssize_t>(values[c].size()));
    std::copy(values[c].begin(), values[c].end(), v.mutable_data());
    out.append(py::make_tuple(columns[c].name, v));
  }
  return {timeArray, out};
}

// The figures of a run by name (seconds for the spans of time).
py::dict Summary(const drive::RunMetrics& m) {
  // Creates Python objects and so needs the GIL: Run and RunProtocol call it after Locked has
  // returned. A suffix such as _s or _kWh gives the unit of the figure.
  py::dict d;
  d["soc_start"] = m.socStart();
  d["soc_end"] = m.socEnd();
  d["volts_min_V"] = m.voltsMin();
  d["volts_max_V"] = m.voltsMax();
  d["temp_max_C"] = m.tempMax();
  d["discharged_Ah"] = m.dischargedAh();
  d["charged_Ah"] = m.chargedAh();
  d["discharged_kWh"] = m.dischargedKWh();
  d["charged_kWh"] = m.chargedKWh();
  d["discharge_limit_zero_s"] = m.dischargeLimitZero().total();
  d["charge_limit_zero_s"] = m.chargeLimitZero().total();
  d["counter_empty_s"] = m.counterEmpty().total();
  d["counter_full_s"] = m.counterFull().total();
  d["demand_clipped_s"] = m.clipped().total();
  d["demand_clipped_kWh"] = m.clippedKWh();
  d["demand_out_of_reach_s"] = m.unreachable().total();
  d["steps"] = m.steps();
  d["text"] = m.Text();
  return d;
}

// A cycle: times (R), values (C x R) of the columns names[c] feeding inputs
// slots[c] (a power demand where power[c]), constants for the other inputs.
// Returns the kept rows' times, outputs, ambient temperatures, states (or
// None) and the figures.
py::tuple Run(PackInstance& self, const Array& times, const Array& values,
              const std::vector<std::string>& names, const std::vector<int>& slots,
              const std::vector<bool>& power, const Array& constants, const std::string& interp,
              const std::string& powerLimits, int64_t steps, int64_t every, bool withStates) {
  if (times.ndim() != 1 || times.shape(0) < 1) throw py::value_error("times: no rows");
  const py::ssize_t rows = times.shape(0);
  const py::ssize_t columns = static_cast<py::ssize_t>(slots.size());
  if (values.ndim() != 2 || values.shape(0) != columns || values.shape(1) != rows ||
      power.size() != slots.size() || names.size() != slots.size()) {
    throw py::value_error("values must be a (columns x rows) array matching times and slots");
  }
  RequireLength(constants, kInputCount, "constants");
  if (steps < 1) throw py::value_error("steps must be at least 1");
  if (every < 1) throw py::value_error("every must be at least 1");
  std::vector<drive::CycleColumn> cycleColumns;
  std::vector<std::vector<double>> columnValues;
  for (py::ssize_t c = 0; c < columns; ++c) {
    // Checked before the column is built, because slots index a row of kInputCount inputs.
    if (slots[c] < 0 || slots[c] >= kInputCount) throw py::value_error("slot out of range");
    cycleColumns.push_back({names[c], slots[c], static_cast<bool>(power[c])});
    const double* v = values.data() + c * rows;
    columnValues.emplace_back(v, v + rows);
  }
  std::vector<double> timeValues(times.data(), times.data() + rows);

  CycleRun run{};
  for (int i = 0; i < kInputCount; ++i) run.constants[i] = constants.data()[i];
  run.interpolation = ParseInterpolation(interp);
  run.powerLimits = ParsePowerLimits(powerLimits);
  run.chargeLimit = self.ChargeLimit();
  run.steps = steps;
  run.every = every;

  // RunCycle fills these arrays through bare pointers, so KeptRows has to give exactly the number
  // of rows it writes.
  const py::ssize_t kept = static_cast<py::ssize_t>(KeptRows(steps, every));
  Array outTimes(kept);
  Array outValues({kept, static_cast<py::ssize_t>(kOutputCount)});
  Array outAmbient(kept);
  py::object outStates = py::none();
  if (withStates) {
    Array s({kept, static_cast<py::ssize_t>(kStateCount)});
    // Taken before s is moved: the move hands the array to outStates, while its buffer stays where
    // it is.
    run.states = s.mutable_data();
    outStates = std::move(s);
  }
  run.times = outTimes.mutable_data();
  run.outputs = outValues.mutable_data();
  run.ambient = outAmbient.mutable_data();
  InterruptCheck interrupt;
  run.interrupt = &interrupt;
  drive::RunMetrics metrics = Locked(self, [&](kivra_instance* h) {
    try {
      // The vectors are moved in, as nothing uses them afterwards. run.cycle points to this local
      // object and is valid only until the lambda returns, which covers the whole RunCycle call.
      drive::MemoryCycle cycle(std::move(cycleColumns), std::move(timeValues),
                               std::move(columnValues));
      run.cycle = &cycle;
      return RunCycle(h, run);
    } catch (const drive::InputError& e) {
      // This is a plain C++ exception that carries only text, so it can be thrown without the GIL.
      // pybind11 turns it into the Python error at the call boundary, when Locked has already
      // taken the GIL back.
      throw py::value_error(e.what());
    }
  });
  interrupt.Raise();
  return py::make_tuple(outTimes, outValues, outAmbient, outStates, Summary(metrics));
}

// A protocol read from its text; ValueError with SOURCE:LINE:COLUMN when the
// text does not follow the language.
std::shared_ptr<protocol::Protocol> ParseProtocol(const std::string& text, const std::string& source,
                                                  const std::string& baseDir) {
  try {
    return std::make_shared<protocol::Protocol>(protocol::ParseProtocol(text, source, baseDir));
  } catch (const protocol::SyntaxError& e) {
    throw py::value_error(e.what());
  }
}

// Keeps every `every`-th row and the last one of each step, with its step
// and cycle; gathers the run's figures.
class ProtocolRows : public protocol::RunObserver {
 public:
  ProtocolRows(int64_t every, drive::ChargeLimitRule chargeLimit, InterruptCheck& interrupt)
      : every_(every), metrics_(std::move(chargeLimit)), interrupt_(interrupt) {}

  // rows_ counts through the whole protocol and does not restart with a step. With every = 4 and a
  // first step of 6 rows, rows 0 and 4 are kept here and row 5 by OnStepEnd; the next step then
  // begins with row 6, which is not kept here, while row 8 is.
  void OnRow(const protocol::RowView& row) override {
    metrics_.AddStep(row.time_s, row.inputs, row.outputs);
    last_ = row;
    // last_ copies only the view, whose outputs and inputs are pointers. The values that OnStepEnd
    // may need later are therefore copied out now, while the row is still there.
    std::copy(row.outputs, row.outputs + kOutputCount, lastOutputs_.begin());
    lastAmbient_ = row.inputs[kAmbientTempC];
    lastKept_ = (rows_++ % every_) == 0;
    if (lastKept_) Keep(row.time_s, row.outputs, row.step, row.cycle);
  }
  bool Interrupted() override { return interrupt_.Due(rows_); }
  void OnStepEnd(const protocol::StepRecord&) override {
    // Adds the step's last row unless OnRow has kept it. Setting the flag afterwards keeps a
    // following step without rows of its own from adding the same row again.
    if (!lastKept_) Keep(last_.time_s, lastOutputs_.data(), last_.step, last_.cycle);
    lastKept_ = true;
  }
  // The outputs at the final time, after the last step.
  void Close(double t, const double* inputs, const double* outputs) {
    // Needs at least one earlier row, as the step and the cycle are taken from last_. It keeps its
    // row whatever every says, so the results end at the final time.
    metrics_.AddFinalPoint(t, inputs, outputs);
    lastAmbient_ = inputs[kAmbientTempC];
    Keep(t, outputs, last_.step, last_.cycle);
  }

  int64_t rows() const { return rows_; }
  const drive::RunMetrics& metrics() const { return metrics_; }
  std::vector<double> times;
  std::vector<double> outputs;
  std::vector<int64_t> steps;
  std::vector<int64_t> cycles;
  std::vector<double> ambient;  // the ambient temperature sent with each kept row

 private:
  // The five vectors grow together, outputs by kOutputCount values and the others by one, so entry
  // i of each belongs to the same row. The ambient temperature comes from lastAmbient_, which
  // OnRow and Close set beforehand.
  void Keep(double t, const double* out, int64_t step, int64_t cycle) {
    ambient.push_back(lastAmbient_);
    times.push_back(t);
    outputs.insert(outputs.end(), out, out + kOutputCount);
    steps.push_back(step);
    cycles.push_back(cycle);
  }

  int64_t every_;
  int64_t rows_ = 0;
  // Starts true, so that a step ending before the first row has come keeps nothing.
  bool lastKept_ = true;
  double lastAmbient_ = 0.0;
  protocol::RowView last_{};
  std::array<double, kOutputCount> lastOutputs_{};
  drive::RunMetrics metrics_;
  // A reference, so the check has to outlive this observer; RunProtocol declares it first.
  InterruptCheck& interrupt_;
};

template <typename T>
py::array_t<T> ToArray(const std::vector<T>& v, std::vector<py::ssize_t> shape) {
  // The product of shape has to equal v.size(), because the copy writes all of v into the new
  // array.
  py::array_t<T> a(shape);
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// Runs a protocol from the instance's state and inputs. Returns the kept
// rows' times, outputs, steps, cycles and ambient temperatures, the executed
// steps as tuples, how the run ended and the figures.
py::tuple RunProtocol(PackInstance& self, const protocol::Protocol& p, const std::string& interp,
                      const std::string& powerLimits, int64_t every) {
  if (every < 1) throw py::value_error("every must be at least 1");
  protocol::DriveCycleOptions cycleOptions;
  cycleOptions.interpolation = ParseInterpolation(interp);
  cycleOptions.limits = ParsePowerLimits(powerLimits);
  protocol::OpenedCycles cycles;
  try {
    // Cycles are opened before the instance is locked or stepped, so one that cannot be opened
    // gives a ValueError and leaves the run unstarted. The release ends with the try block, so the
    // GIL is held again when the handler runs.
    py::gil_scoped_release release;
    cycles = protocol::OpenCycles(p, protocol::DriveCycleLoader(cycleOptions));
  } catch (const protocol::RunError& e) {
    throw py::value_error(e.what());
  }
  InterruptCheck interrupt;
  ProtocolRows rows(every, self.ChargeLimit(), interrupt);
  protocol::RunOptions options;
  options.observer = &rows;
  options.cycles = &cycles;
  const protocol::RunResult result = Locked(self, [&](kivra_instance* h) {
    // A refused call (RunError) becomes RuntimeError with its message.
    protocol::RunResult r = protocol::RunProtocol(h, p, options);
    // A protocol that took no step has no last row to give Close its step and cycle, so it gets no
    // closing row and its arrays stay empty.
    if (rows.rows() > 0) {
      // The closing evaluation at the final time, as Pack.run ends a cycle.
      double t = 0.0;
      double closing[kOutputCount];
      Check(kivra_get_time(h, &t), h, "cannot read the time");
      // The evaluation uses the inputs that would apply next, not those of the last step. They
      // also stay in force in the instance after the run.
      Check(kivra_set_inputs(h, r.next_inputs.data(), kInputCount), h, "cannot set the inputs");
      Check(kivra_evaluate(h, closing), h, "cannot evaluate the outputs");
      rows.Close(t, r.next_inputs.data(), closing);
    }
    return r;
  });
  interrupt.Raise();
  const auto n = static_cast<py::ssize_t>(rows.times.size());
  py::list steps;
  for (const protocol::StepRecord& s : result.steps) {
    steps.append(py::make_tuple(s.step, s.cycle, s.pos.line, s.start_s, s.end_s, s.model_steps,
                                s.end_reason, s.charge_Ah, s.energy_Wh, s.text));
  }
  // Whatever is neither a stop nor an interrupt counts as completed, so a further RunEnd value
  // would need a branch of its own here.
  const char* end = result.end == protocol::RunEnd::kStopped       ? "global stop"
                    : result.end == protocol::RunEnd::kInterrupted ? "interrupted"
                                                                   : "completed";
  return py::make_tuple(ToArray(rows.times, {n}),
                        ToArray(rows.outputs, {n, static_cast<py::ssize_t>(kOutputCount)}),
                        ToArray(rows.steps, {n}), ToArray(rows.cycles, {n}),
                        ToArray(rows.ambient, {n}), steps, end,
                        result.stop, Summary(rows.metrics()));
}

// A built-in profile: its times, columns [(name, values)], end time and the
// inputs it presets [(name, value)].
py::tuple Profile(const std::string& name) {
  // The lambda is called on the spot, so profile is built straight from its result. A declaration
  // inside a try block would go out of scope before the code below could use it.
  drive::Profile profile = [&] {
    try {
      return drive::BuiltInProfile(name);
    } catch (const drive::InputError& e) {
      throw py::value_error(e.what());
    }
  }();
  py::list presets;
  for (int slot = 0; slot < kInputCount; ++slot) {
    // Tests whether a preset is there, not its value: a preset of 0.0 is still listed.
    if (profile.facts.presets[slot]) {
      presets.append(py::make_tuple(kivra_input_info(slot)->name, *profile.facts.presets[slot]));
    }
  }
  auto [times, columns] = ReadRows(profile.cycle);
  return py::make_tuple(times, columns, profile.facts.endTime, presets);
}

// A cycle file as kivra-host reads it: (times, [(name, values)], warnings).
py::tuple ReadCycleFile(const std::string& path, const std::string& delimiter,
                        bool ignoreUnknownColumns, bool shiftTime) {
  drive::CycleFileOptions options;
  options.delimiter = delimiter.empty() ? 0 : Named(drive::ParseDelimiter, delimiter, "delimiter");
  options.ignoreUnknownColumns = ignoreUnknownColumns;
  options.shiftTime = shiftTime;
  options.shiftOptionName = "shift_time=True";
  try {
    drive::CycleFile file(path, path, options);
    // The scan reads the file once before ReadRows rewinds and reads it again. The warnings are
    // fetched last, after both passes, and an InputError from either pass reaches the handler
    // below.
    file.Scan();
    auto [times, columns] = ReadRows(file);
    return py::make_tuple(times, columns, file.warnings());
  } catch (const drive::InputError& e) {
    throw py::value_error(e.what());
  }
}

py::bytes SaveState(PackInstance& self) {
  std::string blob;
  Locked(self, [&](kivra_instance* h) {
    // The size query and the save share one lock, so no step of another thread can change the
    // state between them. The string is first made as large as the engine asks and then cut to the
    // bytes written.
    size_t size = 0;
    Check(kivra_state_size(h, &size), h, "cannot size the saved state");
    blob.resize(size);
    size_t written = 0;
    Check(kivra_save_state(h, blob.data(), blob.size(), &written), h, "cannot save the state");
    blob.resize(written);
  });
  return py::bytes(blob);
}

void RestoreState(PackInstance& self, const py::bytes& blob) {
  // Copies the bytes while the GIL is held, so the engine reads memory that belongs to this call.
  // The length travels with the string, so zero bytes inside the state do not cut it short.
  std::string data = blob;
  Locked(self, [&](kivra_instance* h) {
    Check(kivra_restore_state(h, data.data(), data.size()), h, "cannot restore the state");
  });
}

py::list TakeMessages(PackInstance& self) {
  // Only the plain vector is fetched under the lock; the tuples and the list need the GIL and are
  // made after Locked has returned.
  std::vector<LogMessage> messages = Locked(self, [&](kivra_instance*) {
    return self.TakeMessages();
  });
  py::list out;
  for (const LogMessage& m : messages) out.append(py::make_tuple(m.error, m.text));
  return out;
}

}  // namespace

}  // namespace kivra::internal::python

// The name _kivra also fixes the init function that Python looks up, so it has to match the file
// name of the built extension.
PYBIND11_MODULE(_kivra, m) {
  using namespace kivra::internal::python;
  m.doc() = "Compiled core of the kivra package (use the kivra package itself).";
  // Gives FileError the Python type OSError. An exception of another type leaves the lambda again
  // through the rethrow, and pybind11 hands it to the next translator, so the usual mappings still
  // hold.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FileError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  m.def("version", [] { return std::string(kivra_version()); });
  BindTextFiles(m);
  BindLanes(m);
  m.attr("STEP_SIZE") = kivra::internal::kStepSeconds;
  m.def("seconds_to_steps", &kivra::internal::SecondsToSteps, py::arg("seconds"));
  m.attr("MAX_STEPS") = kivra::internal::kMaxSteps;
  m.attr("DEFAULT_EVERY") = kivra::internal::kDefaultRowInterval;
  // ValueError, listing the names taken, for an option value no door takes.
  m.def("check_interp", [](const std::string& text) { ParseInterpolation(text); },
        py::arg("interp"));
  m.def("check_power_limits", [](const std::string& text) { ParsePowerLimits(text); },
        py::arg("power_limits"));
  m.def("input_table", [] { return Table(kivra_input_count(), &kivra_input_info); });
  m.def("output_table", [] { return Table(kivra_output_count(), &kivra_output_info); });
  m.def("state_table", [] { return Table(kivra_state_count(), &kivra_state_info); });
  m.def("signal_table", [] { return Table(kivra_signal_count(), &kivra_signal_info); });
  m.def("input_defaults", &InputDefaults);
  m.def("capacity_warning", &CapacityWarning, py::arg("params"), py::arg("capacity_Ah"),
        py::arg("soc_init"), py::arg("varies") = false, py::arg("source") = "",
        py::arg("params_hint") = "");
  m.def("profile", &Profile, py::arg("name"));
  m.attr("PROFILE_NAMES") = std::string(kivra::internal::drive::kProfileNames);
  m.def("read_cycle_file", &ReadCycleFile, py::arg("path"), py::arg("delimiter") = "",
        py::arg("ignore_unknown_columns") = false, py::arg("shift_time") = false);
  m.def("closest_name", [](const std::string& name, const std::vector<std::string>& known) {
    // The views borrow the text of known, which stays alive for the whole call, so no name is
    // copied.
    std::vector<std::string_view> views(known.begin(), known.end());
    return kivra::internal::drive::ClosestName(name, views);
  });

  // Held by shared_ptr, as the constructors of Lanes and Instance take it: a LanesHandle keeps its
  // sets alive even after Python has dropped its own references.
  py::class_<ParamsHandle, std::shared_ptr<ParamsHandle>>(m, "Params")
      .def_static("builtin", &ParamsHandle::Builtin)
      .def_static("load_file", &ParamsHandle::LoadFile, py::arg("path"))
      .def_static("load_json", &ParamsHandle::LoadJson, py::arg("text"))
      .def_property_readonly("name", &ParamsHandle::Name)
      .def("to_json", &ParamsHandle::ToJson)
      .def("write_file", &ParamsHandle::WriteFile, py::arg("path"));

  // Bound without methods: Python only carries the object from parse_protocol to run_protocol. The
  // holder has to be the shared_ptr that ParseProtocol returns.
  py::class_<kivra::internal::protocol::Protocol, std::shared_ptr<kivra::internal::protocol::Protocol>>(m, "Protocol");
  m.def("parse_protocol", &ParseProtocol, py::arg("text"), py::arg("source"),
        py::arg("base_dir"));

  py::class_<PackInstance>(m, "Instance")
      .def(py::init(&CreateInstance), py::arg("params"), py::arg("result_path"),
           py::arg("log_max_rows"), py::arg("log_decimation"), py::arg("check_inputs") = true)
      .def("inputs", &Inputs)
      .def("set_inputs", &SetInputs)
      .def("outputs", &Outputs)
      .def("states", &States)
      .def("step", &Step)
      .def("step_many", &StepMany, py::arg("inputs"), py::arg("out") = py::none())
      .def("run", &Run, py::arg("times"), py::arg("values"), py::arg("names"), py::arg("slots"),
           py::arg("power"), py::arg("constants"), py::arg("interp"), py::arg("power_limits"),
           py::arg("steps"), py::arg("every"), py::arg("states"))
      .def("time",
           [](PackInstance& self) {
             // Filled inside Locked and converted to a Python number after it, when the GIL is
             // held again.
             double t = 0.0;
             Locked(self, [&](kivra_instance* h) {
               Check(kivra_get_time(h, &t), h, "cannot read the time");
             });
             return t;
           })
      .def("step_count",
           [](PackInstance& self) {
             uint64_t n = 0;
             Locked(self, [&](kivra_instance* h) {
               Check(kivra_get_step_count(h, &n), h, "cannot read the step count");
             });
             return n;
           })
      .def("reset",
           [](PackInstance& self) {
             Locked(self, [](kivra_instance* h) { Check(kivra_reset(h), h, "reset failed"); });
           })
      .def("finish",
           [](PackInstance& self) {
             Locked(self, [](kivra_instance* h) {
               Check(kivra_finish(h), h, "finishing the run failed");
             });
           })
      .def("save_state", &SaveState)
      .def("restore_state", &RestoreState)
      .def("take_messages", &TakeMessages)
      .def("run_protocol", &RunProtocol, py::arg("protocol"), py::arg("interp"),
           py::arg("power_limits"), py::arg("every"));
}
