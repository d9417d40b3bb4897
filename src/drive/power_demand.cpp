#include "drive/power_demand.h"

#include <cmath>

namespace kivra::internal::drive {

namespace {

constexpr double kWattsPerKilowatt = 1000.0;
// Pack voltage per series cell assumed before the model has reported one.
constexpr double kCellVoltsGuess = 3.2;

double SeriesResistance(const double* outputs, bool discharge) {
  return discharge ? outputs[kOutRsDischarge] : outputs[kOutRsCharge];
}

}  // namespace

void PowerConverter::Observe(const double* inputs, const double* outputs) {
  beforeLast_ = last_;
  beforeLastGain_ = lastGain_;
  beforeLastNParallel_ = lastNParallel_;
  lastGain_ = inputs[kVoltsGain];
  lastNParallel_ = inputs[kNParallel];
  for (int i = 0; i < kOutputCount; ++i) last_[i] = outputs[i];
  if (observed_ < 2) ++observed_;
  if (observed_ < 2) return;
  // The polarisation of the step before the last, from the terminal voltage
  // this call reported for it: E - V/g - I*R/n_parallel. The very first
  // reported voltage is the model's held start value, not a result.
  const double current = beforeLast_[kOutCurrent];
  const double drop =
      (current * SeriesResistance(beforeLast_.data(), current > 0.0)) / beforeLastNParallel_;
  const double estimate = (beforeLast_[kOutOcv] - last_[kOutVolts] / beforeLastGain_) - drop;
  previousPolarisation_ = polarisation_;
  polarisation_ = std::isfinite(estimate) ? estimate : 0.0;
  if (polarisations_ < 2) ++polarisations_;
}

PowerStep PowerConverter::Convert(double demand_kW, const double* inputs) const {
  PowerStep step;
  step.demand_kW = demand_kW;
  step.applied_kW = demand_kW;
  if (observed_ == 0) {
    step.estimated = true;
    step.current_A = (demand_kW * kWattsPerKilowatt) / (kCellVoltsGuess * inputs[kNSeries]);
    return step;
  }
  if (limits_ == PowerLimits::kClip) {
    const double maxDischarge = last_[kOutMaxDischarge];
    const double maxCharge = last_[kOutMaxCharge];
    if (step.applied_kW > maxDischarge) {
      step.applied_kW = maxDischarge;
      step.clipped = true;
    } else if (step.applied_kW < maxCharge) {
      step.applied_kW = maxCharge;
      step.clipped = true;
    }
  }
  const double gain = inputs[kVoltsGain];
  const double nParallel = inputs[kNParallel];

  // Two steps ahead along the last step's trend.
  const double polarisation =
      polarisations_ == 0 ? 0.0
      : polarisations_ == 1 ? polarisation_
                            : polarisation_ + 2.0 * (polarisation_ - previousPolarisation_);

  const double power_W = step.applied_kW * kWattsPerKilowatt;
  if (power_W == 0.0) return step;
  const double a = gain * (last_[kOutOcv] - polarisation);
  const double b = (gain * SeriesResistance(last_.data(), power_W > 0.0)) / nParallel;
  const double discriminant = a * a - (4.0 * b) * power_W;
  if (discriminant >= 0.0 && a > 0.0) {
    step.current_A = (2.0 * power_W) / (a + std::sqrt(discriminant));
  } else if (std::isnan(discriminant) || std::isnan(a)) {
    step.current_A = std::nan("");
  } else {
    step.unreachable = true;
    step.current_A = a > 0.0 && b > 0.0 ? a / (2.0 * b) : 0.0;
  }
  return step;
}

}  // namespace kivra::internal::drive
