// Lanes: many instances stepped together by the lane engine.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/api_instance.h"
#include "api/api_params.h"
#include "model/variables.h"
#include "runtime/lane_engine.h"

// The record behind the handle. The engine's sets refer to the copies in params, so both live and
// die together; kivra_lanes_destroy frees the copies, which the vector itself would not do.
struct kivra_lanes {
  kivra::internal::lanes::LaneEngine engine;
  std::vector<kivra_params*> params;  // own copies; NULL: built-in
  std::string error;
  bool uncheckedInputs = false;
};

using namespace kivra::internal;

namespace {

// Leaves its text for kivra_lanes_last_error; it stays there until the next call that takes lanes
// as non-const succeeds or fails.
kivra_status Fail(kivra_lanes* lanes, kivra_status status, std::string message) {
  lanes->error = std::move(message);
  return status;
}

kivra_status Succeed(kivra_lanes* lanes) {
  lanes->error.clear();
  return KIVRA_OK;
}

// Accepts a null handle, so callers can test the handle and the lane number in one go.
bool ValidLane(const kivra_lanes* lanes, int32_t lane) {
  return lanes != nullptr && lane >= 0 && lane < lanes->engine.lanes();
}

std::string LaneRange(const kivra_lanes* lanes, int32_t lane) {
  return "lane " + std::to_string(lane) + " is not one of the " +
         std::to_string(lanes->engine.lanes()) + " lanes";
}

}  // namespace

extern "C" {

// Builds the lanes in a local record and hands it out only at the end, so *lanes stays null after
// a failure. There is no handle to ask for a message then: the caller has just the status.
KIVRA_API kivra_status kivra_lanes_create(int32_t count, const kivra_params* const* params,
                                          uint32_t flags, kivra_lanes** lanes) {
  if (lanes == nullptr) return KIVRA_ERROR_ARGUMENT;
  *lanes = nullptr;
  // A flag bit outside the two known ones is refused rather than ignored.
  if (count < 1 || (flags & ~(KIVRA_LANES_PORTABLE | KIVRA_LANES_UNCHECKED)) != 0) {
    return KIVRA_ERROR_ARGUMENT;
  }
  auto* created = new (std::nothrow) kivra_lanes;
  if (created == nullptr) return KIVRA_ERROR_MEMORY;
  try {
    created->uncheckedInputs = (flags & KIVRA_LANES_UNCHECKED) != 0;
    // All entries start as null, so destroying a half-built record frees the copies made so far
    // and passes null for the rest.
    created->params.assign(static_cast<size_t>(count), nullptr);
    std::vector<const BatteryParameters*> sets(static_cast<size_t>(count));
    for (int32_t l = 0; l < count; ++l) {
      // Both a null array and a null entry choose the built-in set for the lane.
      const kivra_params* given = params != nullptr ? params[l] : nullptr;
      if (given != nullptr) {
        const kivra_status copied = kivra_params_copy(given, &created->params[l]);
        if (copied != KIVRA_OK) {
          kivra_lanes_destroy(created);
          return copied;
        }
      }
      // Points at the lane's own copy, not at the caller's set, which may be freed after this
      // call.
      sets[l] = &params::ParamsOf(created->params[l]);
    }
    const lanes::Kernel kernel = (flags & KIVRA_LANES_PORTABLE) != 0 ? lanes::Kernel::kPortable
                                                                     : lanes::BestKernel();
    // An empty string means that the engine was built.
    const std::string why = created->engine.Build(sets, kernel);
    if (!why.empty()) {
      kivra_lanes_destroy(created);
      return KIVRA_ERROR_PARAMS;
    }
  } catch (const std::bad_alloc&) {
    // An exception must not cross the C interface, so it is turned into a status here.
    kivra_lanes_destroy(created);
    return KIVRA_ERROR_MEMORY;
  }
  *lanes = created;
  return KIVRA_OK;
}

KIVRA_API void kivra_lanes_destroy(kivra_lanes* lanes) {
  if (lanes == nullptr) return;
  for (kivra_params* p : lanes->params) kivra_params_free(p);
  delete lanes;
}

KIVRA_API const char* kivra_lanes_last_error(const kivra_lanes* lanes) {
  if (lanes == nullptr) return "no lanes (null handle)";
  return lanes->error.c_str();
}

KIVRA_API int32_t kivra_lanes_count(const kivra_lanes* lanes) {
  return lanes != nullptr ? lanes->engine.lanes() : 0;
}

KIVRA_API int32_t kivra_lanes_vectorized(const kivra_lanes* lanes) {
  return lanes != nullptr && lanes->engine.kernel() == lanes::Kernel::kAvx2 ? 1 : 0;
}

// Inputs are ordered by step, then lane, then input. With 3 lanes and 14 inputs, step 2 of lane 1
// is row 2 * 3 + 1 = 7 and starts at value 98.
KIVRA_API kivra_status kivra_lanes_step(kivra_lanes* lanes, const double* inputs,
                                        double* outputs, int64_t n) {
  if (lanes == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (inputs == nullptr) return Fail(lanes, KIVRA_ERROR_ARGUMENT, "inputs is null");
  if (n < 0) return Fail(lanes, KIVRA_ERROR_ARGUMENT, "n is negative (" + std::to_string(n) + ")");
  // For 3 lanes of 14 doubles this is 3 * 14 * 8 = 336 bytes a step.
  const int64_t rowBytes = static_cast<int64_t>(lanes->engine.lanes()) * KIVRA_INPUT_COUNT *
                           static_cast<int64_t>(sizeof(double));
  // Dividing instead of multiplying keeps the test itself from overflowing. Passing it also means
  // that n times the lane count below fits an int64_t.
  if (n > static_cast<int64_t>(SIZE_MAX / 2) / rowBytes) {
    return Fail(lanes, KIVRA_ERROR_ARGUMENT, "n is too large (" + std::to_string(n) + " steps): too many to address");
  }
  if (!lanes->uncheckedInputs) {
    // Every row is checked before any lane steps: a refused call takes no step.
    const int64_t rows = n * lanes->engine.lanes();
    for (int64_t row = 0; row < rows; ++row) {
      const double* values = inputs + row * KIVRA_INPUT_COUNT;
      if (const int bad = FirstOutOfRange(values); bad >= 0) {
        // Turns the flat row back into its place: with 3 lanes, row 7 is step 7 / 3 = 2 and lane 7
        // % 3 = 1. Both count from 0.
        return Fail(lanes, KIVRA_ERROR_RANGE,
                    "step " + std::to_string(row / lanes->engine.lanes()) + ", lane " +
                        std::to_string(row % lanes->engine.lanes()) + ": " +
                        api::OutOfRangeText(bad, values[bad]) + " (refused; no lane stepped)");
      }
    }
  }
  lanes->engine.Step(inputs, outputs, n);
  return Succeed(lanes);
}

KIVRA_API kivra_status kivra_lanes_reset(kivra_lanes* lanes) {
  if (lanes == nullptr) return KIVRA_ERROR_ARGUMENT;
  lanes->engine.Reset();
  return Succeed(lanes);
}

KIVRA_API kivra_status kivra_lanes_get_step_count(const kivra_lanes* lanes, uint64_t* steps) {
  if (lanes == nullptr || steps == nullptr) return KIVRA_ERROR_ARGUMENT;
  *steps = lanes->engine.steps();
  return KIVRA_OK;
}

// The handle is const, so a refusal sets no message; the same holds for the other getters. The
// count must match exactly, which catches a caller built for another layout.
KIVRA_API kivra_status kivra_lanes_get_outputs(const kivra_lanes* lanes, int32_t lane,
                                               double* outputs, int32_t count) {
  if (!ValidLane(lanes, lane) || outputs == nullptr || count != KIVRA_OUTPUT_COUNT) {
    return KIVRA_ERROR_ARGUMENT;
  }
  std::memcpy(outputs, lanes->engine.outputs(lane), KIVRA_OUTPUT_COUNT * sizeof(double));
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_lanes_get_states(const kivra_lanes* lanes, int32_t lane,
                                              double* states, int32_t count) {
  if (!ValidLane(lanes, lane) || states == nullptr || count != KIVRA_STATE_COUNT) {
    return KIVRA_ERROR_ARGUMENT;
  }
  BatterySignals sig;
  BatteryStates x;
  BatteryWork work;
  // Read fills all three records for the lane, though just one of them is copied out.
  lanes->engine.Read(lane, sig, x, work);
  // Copies the whole struct, so BatteryStates must hold exactly KIVRA_STATE_COUNT doubles, or the
  // caller's array would be overrun.
  std::memcpy(states, &x, sizeof x);
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_lanes_get_signals(const kivra_lanes* lanes, int32_t lane,
                                               double* signals, int32_t count) {
  if (!ValidLane(lanes, lane) || signals == nullptr || count != kSignalCount) {
    return KIVRA_ERROR_ARGUMENT;
  }
  BatterySignals sig;
  BatteryStates x;
  BatteryWork work;
  lanes->engine.Read(lane, sig, x, work);
  // Reads the signals as one flat run that begins at batt_current_A, so that member and those
  // after it must stay adjacent doubles.
  std::memcpy(signals, &sig.batt_current_A, kSignalCount * sizeof(double));
  return KIVRA_OK;
}

// Moves a lane's run into a single instance. Messages go to the instance, because the lanes are
// const here, and all checks come before the copy, so a refusal leaves the instance's run as it
// was.
KIVRA_API kivra_status kivra_lanes_copy_to_instance(const kivra_lanes* lanes, int32_t lane,
                                                    kivra_instance* instance) {
  if (lanes == nullptr || instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (!ValidLane(lanes, lane)) return api::Fail(instance, KIVRA_ERROR_ARGUMENT, LaneRange(lanes, lane));
  if (instance->phase != kivra_instance::Phase::kRunning) {
    return api::Fail(instance, KIVRA_ERROR_STATE, "the run is finished: reset the instance first");
  }
  // Compares the numbers of the sets, not their addresses: each side holds its own copy, so equal
  // sets never share a pointer unless both are built-in.
  if (api::ParameterFingerprint(params::ParamsOf(instance->params)) !=
      api::ParameterFingerprint(lanes->engine.set(lane))) {
    return api::Fail(instance, KIVRA_ERROR_PARAMS,
                     "the instance's parameter set is not the lane's");
  }
  if (instance->engine.status.inStep.load() != 0) {
    return api::Fail(instance, KIVRA_ERROR_STATE, "a step of the instance has not finished");
  }
  lanes->engine.CopyTo(lane, instance->engine);
  // The API keeps its own step count beside the engine, so it has to follow the copied run.
  instance->steps = lanes->engine.steps();
  return api::Succeed(instance);
}

// The opposite direction: the instance is const, so messages go to the lanes. The instance's phase
// is not looked at.
KIVRA_API kivra_status kivra_lanes_copy_from_instance(kivra_lanes* lanes, int32_t lane,
                                                      const kivra_instance* instance) {
  if (lanes == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (instance == nullptr) return Fail(lanes, KIVRA_ERROR_ARGUMENT, "instance is null");
  if (!ValidLane(lanes, lane)) return Fail(lanes, KIVRA_ERROR_ARGUMENT, LaneRange(lanes, lane));
  if (api::ParameterFingerprint(params::ParamsOf(instance->params)) !=
      api::ParameterFingerprint(lanes->engine.set(lane))) {
    return Fail(lanes, KIVRA_ERROR_PARAMS, "the instance's parameter set is not the lane's");
  }
  if (instance->engine.status.inStep.load() != 0) {
    return Fail(lanes, KIVRA_ERROR_STATE, "a step of the instance has not finished");
  }
  // All lanes share one clock and one step count, so a run from another point in time cannot join
  // them. Lanes at step 100 refuse an instance at step 90.
  if (!lanes->engine.SameClock(instance->engine) || instance->steps != lanes->engine.steps()) {
    return Fail(lanes, KIVRA_ERROR_STATE,
                "the instance has taken " + std::to_string(instance->steps) +
                    " steps, the lanes " + std::to_string(lanes->engine.steps()) +
                    ": a lane takes only a run at its own step count");
  }
  lanes->engine.CopyFrom(lane, instance->engine);
  return Succeed(lanes);
}

}  // extern "C"
