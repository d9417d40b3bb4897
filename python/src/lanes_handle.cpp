/*
 * Binds a group of lanes, stepped together by the C API, to Python as the class Lanes. Shape
 * checks and NumPy allocation are done with the GIL held; stepping then goes through Locked, whose
 * lambda gets the raw handle and must not use Python objects. Input blocks are ordered by step and
 * then lane, while Run returns its results lane by lane. StepMany and Run write the last inputs
 * used back into the handle, where the next Run and CopyTo pick them up. Engine failures become
 * exceptions that speak of cases, rows and steps.
 */
#include "lanes_handle.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "api_error.h"
#include "drive/cycle.h"
#include "drive/input_error.h"
#include "drive/input_schedule.h"
#include "drive/option_values.h"
#include "interrupt_check.h"
#include "model/step_size.h"
#include "model/variables.h"
#include "pack_instance.h"

namespace py = pybind11;

namespace kivra::internal::python {

namespace {

constexpr int kInputs = KIVRA_INPUT_COUNT;
constexpr int kOutputs = KIVRA_OUTPUT_COUNT;
constexpr int kStates = KIVRA_STATE_COUNT;

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

const kivra_params* Raw(const std::shared_ptr<ParamsHandle>& p) { return p ? p->get() : nullptr; }

// Creates all lanes in one call and, when that is refused over the parameter sets, looks for the
// case at fault by creating lanes of two cases at a time. The caller owns the result and frees it
// with kivra_lanes_destroy.
kivra_lanes* CreateLanes(const std::vector<const kivra_params*>& sets, uint32_t flags) {
  kivra_lanes* lanes = nullptr;
  const kivra_status status =
      kivra_lanes_create(static_cast<int32_t>(sets.size()), sets.data(), flags, &lanes);
  if (status == KIVRA_OK) return lanes;
  if (status != KIVRA_ERROR_PARAMS) ThrowStatus(status, "cannot create the lanes");
  // The engine refuses sets of other table sizes than lane 0's; name the first.
  for (std::size_t l = 1; l < sets.size(); ++l) {
    // A trial creation compares case l with case 0, so the engine's own rule decides. If only case
    // 2 has other table sizes, the pair (0, 1) passes, the pair (0, 2) fails and the message names
    // case 2.
    kivra_lanes* pair = nullptr;
    const kivra_params* two[] = {sets[0], sets[l]};
    if (kivra_lanes_create(2, two, flags, &pair) != KIVRA_OK) {
      ThrowStatus(KIVRA_ERROR_PARAMS,
                  "the parameter set of case " + std::to_string(l) +
                      " has other table sizes than case 0's: every case's set needs the same "
                      "table sizes");
    }
    kivra_lanes_destroy(pair);
  }
  ThrowStatus(status, "cannot create the lanes from these parameter sets");
}

void CheckLanes(kivra_status status, const kivra_lanes* lanes, const std::string& what) {
  if (status != KIVRA_OK) ThrowStatus(status, what + ": " + kivra_lanes_last_error(lanes));
}

// A refused step call's message ("step K, lane L: ...", K counted within
// the call) with the step counted from `first` instead and the lane named
// as its case: "<what> K + first, case L: ...".
void CheckSteps(kivra_status status, const kivra_lanes* lanes, const char* what, int64_t first) {
  if (status == KIVRA_OK) return;
  std::string message = kivra_lanes_last_error(lanes);
  long long step = 0;
  int lane = 0;
  int used = 0;
  // %n stores how many characters were read and does not count in sscanf's result, so 2 means both
  // numbers matched. With what = "step" and first = 513, "step 3, lane 2: x" becomes "step 516,
  // case 2: x". Text in another form is passed on unchanged.
  if (std::sscanf(message.c_str(), "step %lld, lane %d%n", &step, &lane, &used) == 2 && used > 0) {
    message = std::string(what) + " " + std::to_string(first + step) + ", case " +
              std::to_string(lane) + message.substr(static_cast<std::size_t>(used));
  }
  ThrowStatus(status, message);
}

// Gives up the GIL before waiting for the mutex: a thread waiting with the GIL held would block
// the mutex's holder as soon as that one needs the GIL back. On return the mutex is freed first,
// since locals are destroyed in reverse order.
template <typename F>
auto Locked(LanesHandle& self, F&& f) {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(self.mutex());
  return f(self.handle());
}

// Steps per call of a run: the blocks of inputs and outputs of every lane
// stay within the L2 cache.
int64_t BlockSteps(int32_t count) { return std::max<int64_t>(16, 4096 / count); }

Array Inputs(LanesHandle& self) {
  Array out({static_cast<py::ssize_t>(self.count()), static_cast<py::ssize_t>(kInputs)});
  std::copy(self.inputs().begin(), self.inputs().end(), out.mutable_data());
  return out;
}

// Array converts other dtypes and layouts to contiguous doubles, so after the shape check the data
// is one run of values, lane after lane, just as inputs() stores them.
void SetInputs(LanesHandle& self, const Array& inputs) {
  if (inputs.ndim() != 2 || inputs.shape(0) != self.count() || inputs.shape(1) != kInputs) {
    throw py::value_error("inputs must be a lanes x 14 array");
  }
  std::copy(inputs.data(), inputs.data() + inputs.size(), self.inputs().begin());
}

// n steps of every lane from an n x lanes x 14 block; n x lanes x 13 back.
// Ctrl-C ends the steps at a block boundary (the steps taken stay taken).
Array StepMany(LanesHandle& self, const Array& inputs) {
  const int32_t count = self.count();
  if (inputs.ndim() != 3 || inputs.shape(1) != count || inputs.shape(2) != kInputs) {
    throw py::value_error("inputs must be an n x lanes x 14 array");
  }
  const int64_t n = inputs.shape(0);
  Array out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(count),
             static_cast<py::ssize_t>(kOutputs)});
  const double* in = inputs.data();
  double* data = out.mutable_data();
  // Due is given lane steps, so the block shrinks as lanes are added; the 1 keeps it from reaching
  // 0 when there are more lanes than kInterval.
  const int64_t block = std::max<int64_t>(1, InterruptCheck::kInterval / count);
  InterruptCheck interrupt;
  Locked(self, [&](kivra_lanes* h) {
    int64_t stepped = 0;
    while (stepped < n && !interrupt.Due(stepped * count)) {
      const int64_t piece = std::min<int64_t>(n - stepped, block);
      const std::size_t at = static_cast<std::size_t>(stepped) * count;
      CheckSteps(kivra_lanes_step(h, in + at * kInputs, data + at * kOutputs, piece), h,
                 "row", stepped);
      // The inputs of the piece's last step become the held ones, so a later Run or CopyTo
      // continues from them. A refused call throws above and leaves the held inputs as they were.
      std::copy(in + (at + (piece - 1) * count) * kInputs, in + (at + piece * count) * kInputs,
                self.inputs().begin());
      stepped += piece;
    }
  });
  interrupt.Raise();
  return out;
}

// One cycle through every lane, as Pack.run plays it without a power column:
// each lane's inputs from its own schedule (the cycle's columns over the
// lane's held inputs), every `every`-th step kept, and the closing evaluation
// at the final time (in an instance the lane's run is copied into) as the
// last row. Returns the kept times, outputs (lanes x rows x 13) and ambient
// temperatures (lanes x rows).
py::tuple Run(LanesHandle& self, const Array& times, const Array& values,
              const std::vector<std::string>& names, const std::vector<int>& slots,
              const std::string& interp, int64_t steps, int64_t every) {
  const int32_t count = self.count();
  const py::ssize_t rows = times.shape(0);
  const py::ssize_t columns = static_cast<py::ssize_t>(slots.size());
  if (times.ndim() != 1 || rows < 1) throw py::value_error("times: no rows");
  if (values.ndim() != 2 || values.shape(0) != columns || values.shape(1) != rows ||
      names.size() != slots.size()) {
    throw py::value_error("values must be a (columns x rows) array matching times and slots");
  }
  if (steps < 1) throw py::value_error("steps must be at least 1");
  if (every < 1) throw py::value_error("every must be at least 1");
  drive::Interpolation interpolation;
  try {
    interpolation = drive::ParseInterpolation(interp, "interp");
  } catch (const drive::InputError& e) {
    throw py::value_error(e.what());
  }
  std::vector<drive::CycleColumn> cycleColumns;
  std::vector<std::vector<double>> columnValues;
  for (py::ssize_t c = 0; c < columns; ++c) {
    if (slots[c] < 0 || slots[c] >= kInputs) throw py::value_error("slot out of range");
    cycleColumns.push_back({names[c], slots[c], false});
    const double* v = values.data() + c * rows;
    columnValues.emplace_back(v, v + rows);
  }
  const std::vector<double> timeValues(times.data(), times.data() + rows);

  // steps / every rounded up, plus the closing row. With steps = 10 and every = 4 the steps 0, 4
  // and 8 are kept, and (10 + 3) / 4 + 1 gives 4 rows.
  const int64_t kept = (steps + every - 1) / every + 1;
  const auto lanesDim = static_cast<py::ssize_t>(count);
  const auto keptDim = static_cast<py::ssize_t>(kept);
  Array outTimes(keptDim);
  Array outValues({lanesDim, keptDim, static_cast<py::ssize_t>(kOutputs)});
  Array outAmbient({lanesDim, keptDim});
  double* keptTimes = outTimes.mutable_data();
  double* keptOutputs = outValues.mutable_data();
  double* keptAmbient = outAmbient.mutable_data();
  // Stores by lane first, unlike the blocks in and out: with 4 kept rows, row 1 of lane 2 is row 2
  // x 4 + 1 = 9 of the flat array.
  auto keep = [&](int32_t lane, int64_t row, const double* in, const double* out) {
    std::memcpy(keptOutputs + (lane * kept + row) * kOutputs, out, sizeof(double) * kOutputs);
    keptAmbient[lane * kept + row] = in[kAmbientTempC];
  };

  InterruptCheck interrupt;
  Locked(self, [&](kivra_lanes* h) {
    // Steps taken before this run. They shift the kept times only; the schedules are read from
    // time 0 in each run.
    uint64_t first = 0;
    CheckLanes(kivra_lanes_get_step_count(h, &first), h, "cannot read the step count");
    std::vector<drive::MemoryCycle> cycles;
    std::vector<drive::InputSchedule> schedules;
    // Reserved so that no growth moves a cycle while a schedule built from cycles.back() may still
    // refer to it.
    cycles.reserve(count);
    schedules.reserve(count);
    try {
      for (int32_t l = 0; l < count; ++l) {
        cycles.emplace_back(cycleColumns, timeValues, columnValues);
        std::array<double, kInputs> held;
        std::copy_n(self.inputs().begin() + l * kInputs, kInputs, held.begin());
        schedules.emplace_back(cycles.back(), held, interpolation);
      }
    } catch (const drive::InputError& e) {
      throw std::invalid_argument(e.what());
    }
    // BlockSteps gives 4096 / 8 = 512 steps for 8 lanes and its floor of 16 for 1000 lanes; a
    // shorter run gets buffers for its own steps only.
    const int64_t block = std::min(BlockSteps(count), steps);
    std::vector<double> in(static_cast<std::size_t>(block) * count * kInputs);
    std::vector<double> out(static_cast<std::size_t>(block) * count * kOutputs);
    int64_t done = 0;
    while (done < steps && !interrupt.Due(done * count)) {
      const int64_t n = std::min(block, steps - done);
      for (int64_t j = 0; j < n; ++j) {
        const double t = StepsToSeconds(done + j);
        for (int32_t l = 0; l < count; ++l) {
          const double* scheduled = schedules[l].At(t);
          std::copy_n(scheduled, kInputs, &in[(j * count + l) * kInputs]);
        }
      }
      // Steps counted from 1, as Pack.run names them.
      CheckSteps(kivra_lanes_step(h, in.data(), out.data(), n), h, "step", done + 1);
      // j starts at the block's first step whose number is a multiple of every. With every = 10
      // and done = 16 it is (10 - 6) % 10 = 4, thus step 20 and row 2; the outer % turns 10 into 0
      // when done is itself a multiple.
      for (int64_t j = (every - done % every) % every; j < n; j += every) {
        const int64_t row = (done + j) / every;
        keptTimes[row] = StepsToSeconds(static_cast<long long>(first) + done + j);
        for (int32_t l = 0; l < count; ++l) {
          keep(l, row, &in[(j * count + l) * kInputs], &out[(j * count + l) * kOutputs]);
        }
      }
      std::copy_n(&in[(n - 1) * count * kInputs], count * kInputs, self.inputs().begin());
      done += n;
    }
    if (done < steps) return;  // interrupted
    // The rows above hold starts of steps, so the final time does not repeat one: with steps = 8
    // and every = 4 they are 0 and 4, and this row is 8.
    keptTimes[kept - 1] = StepsToSeconds(static_cast<long long>(first) + steps);
    double closing[kOutputs];
    for (int32_t l = 0; l < count; ++l) {
      const double* final = schedules[l].At(StepsToSeconds(steps));
      // The evaluation happens in a copy, so setting the final inputs and evaluating do not touch
      // the lanes' own state.
      kivra_instance* scratch = self.Scratch(l);
      CheckLanes(kivra_lanes_copy_to_instance(h, l, scratch), h, "cannot copy a lane's run");
      Check(kivra_set_inputs(scratch, final, kInputs), scratch, "cannot set the inputs");
      Check(kivra_evaluate(scratch, closing), scratch, "the closing evaluation failed");
      keep(l, kept - 1, final, closing);
      // Held from here on: a next run takes the inputs its cycle does not give from this run's
      // final time.
      std::copy_n(final, kInputs, self.inputs().begin() + l * kInputs);
    }
  });
  interrupt.Raise();
  return py::make_tuple(outTimes, outValues, outAmbient);
}

Array LaneValues(LanesHandle& self, int32_t lane, int size,
                 kivra_status (*get)(const kivra_lanes*, int32_t, double*, int32_t)) {
  Array out(size);
  double* data = out.mutable_data();
  Locked(self, [&](kivra_lanes* h) { CheckLanes(get(h, lane, data, size), h, "lane " + std::to_string(lane)); });
  return out;
}

// Lane's run into the instance of a Pack of the lane's set.
void CopyTo(LanesHandle& self, int32_t lane, PackInstance& pack) {
  py::gil_scoped_release release;
  // The lanes' mutex is taken before the pack's. Code that needs both has to keep this order, or
  // two threads could each hold one and wait for the other.
  std::lock_guard<std::mutex> lanesLock(self.mutex());
  std::lock_guard<std::mutex> packLock(pack.mutex());
  Check(kivra_lanes_copy_to_instance(self.handle(), lane, pack.handle()), pack.handle(),
        "cannot copy the lane's run");
  // The held inputs live in LanesHandle and are sent by a call of their own, so that the pack goes
  // on with the same inputs as the lane.
  Check(kivra_set_inputs(pack.handle(), self.inputs().data() + lane * kInputs, kInputs),
        pack.handle(), "cannot set the inputs");
}

}  // namespace

LanesHandle::LanesHandle(std::vector<std::shared_ptr<ParamsHandle>> params, bool checkInputs)
    : params_(std::move(params)), checkInputs_(checkInputs) {
  if (params_.empty()) throw py::value_error("lanes need at least one case");
  count_ = static_cast<int32_t>(params_.size());
  std::vector<const kivra_params*> sets;
  for (const auto& p : params_) sets.push_back(Raw(p));
  lanes_ = CreateLanes(sets, checkInputs_ ? 0u : KIVRA_LANES_UNCHECKED);
  inputs_.resize(static_cast<std::size_t>(count_) * kInputs);
  for (int32_t l = 0; l < count_; ++l) {
    for (int i = 0; i < kInputs; ++i) inputs_[l * kInputs + i] = kivra_input_default(i);
  }
  scratch_.assign(count_, nullptr);
}

LanesHandle::~LanesHandle() {
  for (kivra_instance* s : scratch_) kivra_destroy(s);
  kivra_lanes_destroy(lanes_);
}

// Takes no lock itself: Run calls it inside Locked, which keeps two threads from creating the same
// lane's instance at once. The handle owns the result and destroys it in its destructor.
kivra_instance* LanesHandle::Scratch(int32_t lane) {
  if (scratch_[lane] == nullptr) {
    kivra_options options;
    kivra_options_init(&options);
    options.params = Raw(params_[lane]);
    options.log_max_rows = 1;
    // Follows the setting the lanes were created with, so the closing evaluation treats its inputs
    // as the steps did.
    options.unchecked_inputs = checkInputs_ ? 0 : 1;
    Check(kivra_create(&options, &scratch_[lane]), nullptr, "cannot create an instance");
  }
  return scratch_[lane];
}

void BindLanes(py::module_& m) {
  py::class_<LanesHandle>(m, "Lanes")
      .def(py::init<std::vector<std::shared_ptr<ParamsHandle>>, bool>(), py::arg("params"),
           py::arg("check_inputs") = true)
      .def_property_readonly("count", &LanesHandle::count)
      .def("vectorized", [](LanesHandle& self) { return kivra_lanes_vectorized(self.handle()) != 0; })
      .def("inputs", &Inputs)
      .def("set_inputs", &SetInputs)
      .def("step_many", &StepMany, py::arg("inputs"))
      .def("run", &Run, py::arg("times"), py::arg("values"), py::arg("names"), py::arg("slots"),
           py::arg("interp"), py::arg("steps"), py::arg("every"))
      .def("step_count",
           [](LanesHandle& self) {
             uint64_t n = 0;
             Locked(self, [&](kivra_lanes* h) {
               CheckLanes(kivra_lanes_get_step_count(h, &n), h, "cannot read the step count");
             });
             return n;
           })
      .def("outputs",
           [](LanesHandle& self, int32_t lane) {
             return LaneValues(self, lane, kOutputs, &kivra_lanes_get_outputs);
           })
      .def("states",
           [](LanesHandle& self, int32_t lane) {
             return LaneValues(self, lane, kStates, &kivra_lanes_get_states);
           })
      .def("reset",
           [](LanesHandle& self) {
             Locked(self, [](kivra_lanes* h) { CheckLanes(kivra_lanes_reset(h), h, "reset failed"); });
           })
      .def("copy_to", &CopyTo, py::arg("lane"), py::arg("instance"));
}

}  // namespace kivra::internal::python
