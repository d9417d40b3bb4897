// Plays a cycle through a model: the inputs of every step from the schedule
// (with a power demand turned into current), the run's figures from what
// comes back. Every door that plays cycles drives the model with this loop.
#pragma once

#include <algorithm>
#include <vector>

#include "drive/input_schedule.h"
#include "drive/power_demand.h"
#include "drive/run_metrics.h"
#include "drive/signals.h"
#include "model/step_size.h"

namespace kivra::internal::drive {

class CycleDriver {
 public:
  // figures may be null when nobody reads the run's figures.
  CycleDriver(InputSchedule& schedule, PowerLimits limits, RunMetrics* figures)
      : schedule_(schedule), power_(limits), metrics_(figures) {}

  // Inputs for the call at model time t (non-decreasing from call to call).
  const double* InputsAt(double t);
  // What the call at time t returned; closing marks the call at the final
  // time that follows the last step.
  void Record(double t, const double* outputs, bool closing);

  // Plays steps steps and then the closing call at the final time through
  // model, which offers
  //   long long BlockLength(long long first, long long most): how many steps
  //     (1 to most) the next block from step `first` (0-based) holds;
  //   bool Step(const double* inputs, double* outputs, long long n): n steps,
  //     inputs and outputs n rows each, false when a step failed;
  //   bool Close(const double* inputs, double* outputs): the closing call.
  // Step k (0-based) belongs to model time k * kStepSeconds. A power demand
  // depends on the outputs before it, so its blocks are single steps. Each
  // call's inputs and outputs go to onCall(t, inputs, outputs, closing). When
  // keepGoing() turns false the next call is the closing one; a failed call
  // ends the run at once. Returns the number of calls made (the closing one
  // counted).
  template <typename Model, typename OnCall, typename KeepGoing>
  long long Run(long long steps, Model& model, OnCall&& onCall, KeepGoing&& keepGoing);

  // Runs with a model that takes one call at a time, the closing one alike.
  template <typename OnCall, typename KeepGoing>
  long long Run(long long steps, const StepFunction& step, OnCall&& onCall, KeepGoing&& keepGoing);

  const PowerStep& lastPower() const { return lastPower_; }

 private:
  InputSchedule& schedule_;
  PowerConverter power_;
  RunMetrics* metrics_;
  PowerStep lastPower_;
  const double* lastInputs_ = nullptr;
  double inputs_[kInputCount] = {};
};

namespace detail {

struct CallByCall {
  const StepFunction& step;
  long long BlockLength(long long, long long) const { return 1; }
  bool Step(const double* inputs, double* outputs, long long) const {
    return step(inputs, outputs);
  }
  bool Close(const double* inputs, double* outputs) const { return step(inputs, outputs); }
};

}  // namespace detail

template <typename Model, typename OnCall, typename KeepGoing>
long long CycleDriver::Run(long long steps, Model& model, OnCall&& onCall, KeepGoing&& keepGoing) {
  std::vector<double> inputs;
  std::vector<double> outputs(kOutputCount);
  long long done = 0;
  while (done < steps && keepGoing()) {
    long long n = model.BlockLength(done, steps - done);
    if (schedule_.hasPowerColumn()) n = 1;
    const double* in;
    if (n == 1) {
      in = InputsAt(StepsToSeconds(done));
    } else {
      inputs.resize(static_cast<std::size_t>(n) * kInputCount);
      for (long long j = 0; j < n; ++j) {
        const double* scheduled = InputsAt(StepsToSeconds(done + j));
        std::copy(scheduled, scheduled + kInputCount, &inputs[j * kInputCount]);
      }
      in = inputs.data();
    }
    if (outputs.size() < static_cast<std::size_t>(n) * kOutputCount) {
      outputs.resize(static_cast<std::size_t>(n) * kOutputCount);
    }
    if (!model.Step(in, outputs.data(), n)) return done;
    for (long long j = 0; j < n; ++j) {
      const double t = StepsToSeconds(done + j);
      const double* out = &outputs[j * kOutputCount];
      if (n > 1) lastInputs_ = &in[j * kInputCount];
      Record(t, out, false);
      onCall(t, static_cast<const double*>(lastInputs_), out, false);
    }
    done += n;
  }
  const double t = StepsToSeconds(done);
  const double* in = InputsAt(t);
  if (!model.Close(in, outputs.data())) return done;
  Record(t, outputs.data(), true);
  onCall(t, in, static_cast<const double*>(outputs.data()), true);
  return done + 1;
}

template <typename OnCall, typename KeepGoing>
long long CycleDriver::Run(long long steps, const StepFunction& step, OnCall&& onCall,
                           KeepGoing&& keepGoing) {
  detail::CallByCall model{step};
  return Run(steps, model, std::forward<OnCall>(onCall), std::forward<KeepGoing>(keepGoing));
}

}  // namespace kivra::internal::drive
