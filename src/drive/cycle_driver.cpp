/*
 * Supplies each model call with its inputs and feeds what comes back to the run's figures;
 * InputsAt must run before the matching Record, which reads the inputs and power step it left
 * behind.
 */
#include "drive/cycle_driver.h"

#include <algorithm>

namespace kivra::internal::drive {

const double* CycleDriver::InputsAt(double t) {
  const double* scheduled = schedule_.At(t);
  if (!schedule_.hasPowerColumn()) {
    lastInputs_ = scheduled;
    return scheduled;
  }
  std::copy(scheduled, scheduled + kInputCount, inputs_);
  lastPower_ = power_.Convert(schedule_.powerDemand_kW(), inputs_);
  // The demand is the pack's: current2_A, if given, is part of it.
  inputs_[kCurrent1A] = lastPower_.current_A - inputs_[kCurrent2A];
  lastInputs_ = inputs_;
  return inputs_;
}

void CycleDriver::Record(double t, const double* outputs, bool closing) {
  if (metrics_ != nullptr) {
    if (closing) {
      metrics_->AddFinalPoint(t, lastInputs_, outputs);
    } else {
      metrics_->AddStep(t, lastInputs_, outputs);
    }
  }
  if (schedule_.hasPowerColumn()) {
    // The closing call adds no power step to the figures, but the converter still observes its
    // outputs.
    if (!closing && metrics_ != nullptr) metrics_->AddPower(t, lastPower_);
    power_.Observe(lastInputs_, outputs);
  }
}

}  // namespace kivra::internal::drive
