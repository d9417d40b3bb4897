// Plays a cycle through a step function: the inputs of every step from the
// schedule (with a power demand turned into current), the run's figures from
// what comes back. Every door that plays cycles drives the model this way.
#pragma once

#include <optional>

#include "drive/input_schedule.h"
#include "drive/power_demand.h"
#include "drive/run_metrics.h"
#include "drive/signals.h"

namespace kivra::drive {

class CycleDriver {
 public:
  CycleDriver(InputSchedule& schedule, PowerLimits limits)
      : schedule_(schedule), power_(limits) {}

  // Inputs for the call at model time t (non-decreasing from call to call).
  const double* InputsAt(double t);
  // What the call at time t returned; closing marks the call at the final
  // time that follows the last step.
  void Record(double t, const double* outputs, bool closing);

  // Runs steps steps and the closing call through step: call k at time
  // (k - 1) * 0.001, each call's inputs and outputs handed to onCall(t,
  // inputs, outputs, closing). When keepGoing() turns false the next call is
  // the closing one; a failed step ends the run at once. Returns the number
  // of calls made.
  template <typename OnCall, typename KeepGoing>
  long long Run(long long steps, const StepFunction& step, OnCall&& onCall, KeepGoing&& keepGoing);

  const RunMetrics& metrics() const { return metrics_; }
  const PowerStep& lastPower() const { return lastPower_; }

 private:
  InputSchedule& schedule_;
  PowerConverter power_;
  RunMetrics metrics_;
  PowerStep lastPower_;
  const double* lastInputs_ = nullptr;
  double inputs_[kInputCount] = {};
};

template <typename OnCall, typename KeepGoing>
long long CycleDriver::Run(long long steps, const StepFunction& step, OnCall&& onCall,
                           KeepGoing&& keepGoing) {
  double outputs[kOutputCount] = {};
  long long k = 1;
  for (; k <= steps + 1; ++k) {
    const bool closing = k == steps + 1 || !keepGoing();
    const double t = static_cast<double>(k - 1) * kStepSeconds;
    const double* in = InputsAt(t);
    if (!step(in, outputs)) break;
    Record(t, outputs, closing);
    onCall(t, in, outputs, closing);
    if (closing) return k;
  }
  return k - 1;
}

}  // namespace kivra::drive
