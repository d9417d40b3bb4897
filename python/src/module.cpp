// The compiled core of the Python package: model instances over the public C
// API, whole cycles run in C++ with the GIL released, and the variable tables.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "api_error.h"
#include "cycle_run.h"
#include "input_schedule.h"
#include "kivra/kivra.h"
#include "pack_instance.h"

namespace py = pybind11;

namespace kivra::python {

namespace {

constexpr int kOutputCount = KIVRA_OUTPUT_COUNT;
constexpr int kStateCount = KIVRA_STATE_COUNT;

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

using VariableRow = std::tuple<std::string, std::string, std::string>;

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

void RequireLength(const Array& a, py::ssize_t length, const char* what) {
  if (a.ndim() != 1 || a.shape(0) != length) {
    throw py::value_error(std::string(what) + " must be a 1-D array of " +
                          std::to_string(length) + " values");
  }
}

Interpolation ParseInterpolation(const std::string& text) {
  if (text == "hold") return Interpolation::kHold;
  if (text == "linear") return Interpolation::kLinear;
  throw py::value_error("interp must be 'hold' or 'linear', not '" + text + "'");
}

// Runs f(handle) with the GIL released and the instance locked.
template <typename F>
auto Locked(PackInstance& self, F&& f) {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(self.mutex());
  return f(self.handle());
}

std::unique_ptr<PackInstance> CreateInstance(const std::string& resultPath, int logMaxRows,
                                             int logDecimation) {
  py::gil_scoped_release release;
  return std::make_unique<PackInstance>(nullptr, resultPath, logMaxRows, logDecimation);
}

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
    Check(kivra_set_inputs(h, in, kInputCount), h, "cannot set the inputs");
    Check(kivra_step(h, data), h, "the step failed");
  });
  return out;
}

// N steps from an N x 14 block of inputs; N x 13 outputs.
Array StepBatch(PackInstance& self, const Array& inputs) {
  if (inputs.ndim() != 2 || inputs.shape(1) != kInputCount) {
    throw py::value_error("inputs must be an N x 14 array");
  }
  const py::ssize_t n = inputs.shape(0);
  Array out({n, static_cast<py::ssize_t>(kOutputCount)});
  const double* in = inputs.data();
  double* data = out.mutable_data();
  Locked(self, [&](kivra_instance* h) {
    int64_t done = 0;
    const kivra_status status = kivra_step_batch(h, in, data, n, &done);
    if (status != KIVRA_OK) {
      Check(status, h, ("step " + std::to_string(done + 1) + " of the batch failed").c_str());
    }
  });
  return out;
}

// A cycle: times (R), values (C x R) feeding inputs slots[c] (power_kW where
// power[c]), constants for the other inputs. Returns the kept rows' times,
// outputs and (when asked) states.
py::tuple Run(PackInstance& self, const Array& times, const Array& values,
              const std::vector<int>& slots, const std::vector<bool>& power,
              const Array& constants, const std::string& interp, int64_t steps, int64_t every,
              bool withStates) {
  if (times.ndim() != 1 || times.shape(0) < 1) throw py::value_error("times: no rows");
  const py::ssize_t rows = times.shape(0);
  const py::ssize_t columns = static_cast<py::ssize_t>(slots.size());
  if (values.ndim() != 2 || values.shape(0) != columns || values.shape(1) != rows ||
      power.size() != slots.size()) {
    throw py::value_error("values must be a (columns x rows) array matching times and slots");
  }
  RequireLength(constants, kInputCount, "constants");
  if (steps < 1) throw py::value_error("steps must be at least 1");
  if (every < 1) throw py::value_error("every must be at least 1");
  std::vector<ScheduleColumn> sources;
  for (py::ssize_t c = 0; c < columns; ++c) {
    if (slots[c] < 0 || slots[c] >= kInputCount) throw py::value_error("slot out of range");
    sources.push_back({slots[c], static_cast<bool>(power[c]), values.data() + c * rows});
  }
  std::array<double, kInputCount> fixed{};
  for (int i = 0; i < kInputCount; ++i) fixed[i] = constants.data()[i];
  const Interpolation interpolation = ParseInterpolation(interp);

  const py::ssize_t kept = static_cast<py::ssize_t>(SampledRows(steps, every));
  Array outTimes(kept);
  Array outValues({kept, static_cast<py::ssize_t>(kOutputCount)});
  py::object outStates = py::none();
  double* statesData = nullptr;
  if (withStates) {
    Array s({kept, static_cast<py::ssize_t>(kStateCount)});
    statesData = s.mutable_data();
    outStates = std::move(s);
  }
  CycleRun run{nullptr, steps, every, outTimes.mutable_data(), outValues.mutable_data(),
               statesData};
  const double* timeData = times.data();
  Locked(self, [&](kivra_instance* h) {
    InputSchedule schedule(timeData, static_cast<std::size_t>(rows), std::move(sources), fixed,
                           interpolation);
    CycleRun r = run;
    r.schedule = &schedule;
    RunCycle(h, r);
  });
  return py::make_tuple(outTimes, outValues, outStates);
}

py::bytes SaveState(PackInstance& self) {
  std::string blob;
  Locked(self, [&](kivra_instance* h) {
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
  std::string data = blob;
  Locked(self, [&](kivra_instance* h) {
    Check(kivra_restore_state(h, data.data(), data.size()), h, "cannot restore the state");
  });
}

py::list TakeMessages(PackInstance& self) {
  std::vector<LogMessage> messages = Locked(self, [&](kivra_instance*) {
    return self.TakeMessages();
  });
  py::list out;
  for (const LogMessage& m : messages) out.append(py::make_tuple(m.error, m.text));
  return out;
}

}  // namespace

}  // namespace kivra::python

PYBIND11_MODULE(_kivra, m) {
  using namespace kivra::python;
  m.doc() = "Compiled core of the kivra package (use the kivra package itself).";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FileError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  m.def("version", [] { return std::string(kivra_version()); });
  m.attr("STEP_SIZE") = KIVRA_STEP_SIZE;
  m.def("input_table", [] { return Table(kivra_input_count(), &kivra_input_info); });
  m.def("output_table", [] { return Table(kivra_output_count(), &kivra_output_info); });
  m.def("state_table", [] { return Table(kivra_state_count(), &kivra_state_info); });
  m.def("signal_table", [] { return Table(kivra_signal_count(), &kivra_signal_info); });
  m.def("input_defaults", &InputDefaults);

  py::class_<PackInstance>(m, "Instance")
      .def(py::init(&CreateInstance), py::arg("result_path"), py::arg("log_max_rows"),
           py::arg("log_decimation"))
      .def("inputs", &Inputs)
      .def("set_inputs", &SetInputs)
      .def("outputs", &Outputs)
      .def("states", &States)
      .def("step", &Step)
      .def("step_batch", &StepBatch)
      .def("run", &Run, py::arg("times"), py::arg("values"), py::arg("slots"), py::arg("power"),
           py::arg("constants"), py::arg("interp"), py::arg("steps"), py::arg("every"),
           py::arg("states"))
      .def("time",
           [](PackInstance& self) {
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
      .def("take_messages", &TakeMessages);
}
