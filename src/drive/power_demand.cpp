#include "drive/power_demand.h"

#include <cmath>

namespace kivra::drive {

namespace {

constexpr double kWattsPerKilowatt = 1000.0;
// Pack voltage per series cell assumed before the model has reported one.
constexpr double kCellVoltsGuess = 3.2;

double SeriesResistance(const double* outputs, bool discharge) {
  return discharge ? outputs[kOutRsDischarge] : outputs[kOutRsCharge];
}

}  // namespace

void PowerConverter::Observe(const double* outputs) {
  beforeLast_ = last_;
  for (int i = 0; i < kOutputCount; ++i) last_[i] = outputs[i];
  if (observed_ < 2) ++observed_;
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

  // Polarisation of the step before the last, from the terminal voltage the
  // last call reported for it: E - V/g - I*R/n_parallel. The very first
  // reported voltage is the model's held start value, not a result.
  double polarisation = 0.0;
  if (observed_ >= 2) {
    const double previousCurrent = beforeLast_[kOutCurrent];
    const double drop =
        (previousCurrent * SeriesResistance(beforeLast_.data(), previousCurrent > 0.0)) / nParallel;
    const double estimate = (beforeLast_[kOutOcv] - last_[kOutVolts] / gain) - drop;
    if (std::isfinite(estimate)) polarisation = estimate;
  }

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

}  // namespace kivra::drive
