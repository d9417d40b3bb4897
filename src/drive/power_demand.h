// Power demand to battery current, from the model's own reported state.
//
// The terminal voltage is taken as V = g * (E - I * R / n_parallel), with g
// the voltage gain input, R the reported series resistance for the sign of
// the demand (discharge or charge), and E the reported open-circuit voltage
// less the RC branches' polarisation. The model reports each step's terminal
// voltage one call later, so the polarisation is known two steps back; it is
// carried forward along its trend of the last step. P = V * I then gives
// I = 2P / (a + sqrt(a^2 - 4bP)) with a = g * E and b = g * R / n_parallel:
// the root that tends to P / a for small P (the other root lies beyond the
// maximum-power point). When a^2 < 4bP no current delivers P; the current of
// maximum power, a / 2b, is taken instead and the step is marked.
#pragma once

#include <array>

#include "drive/signals.h"

namespace kivra::internal::drive {

enum class PowerLimits {
  kClip,    // demand held within batt_max_chg_pwr_kW ... batt_max_dis_pwr_kW
  kIgnore,  // demand passed as asked
};

struct PowerStep {
  double demand_kW = 0.0;   // as asked
  double applied_kW = 0.0;  // after the limits
  double current_A = 0.0;   // the pack current converted from applied_kW
  bool clipped = false;
  bool unreachable = false;  // no current delivers applied_kW
  bool estimated = false;    // before the model reported anything: 3.2 V per series cell
};

class PowerConverter {
 public:
  explicit PowerConverter(PowerLimits limits) : limits_(limits) {}

  // The pack current for the next step. inputs are that step's inputs
  // (n_parallel, n_series and the voltage gain are read from them).
  PowerStep Convert(double demand_kW, const double* inputs) const;

  // The inputs of the step just taken and the outputs the model returned.
  void Observe(const double* inputs, const double* outputs);

 private:
  PowerLimits limits_;
  int observed_ = 0;
  std::array<double, kOutputCount> last_{};
  std::array<double, kOutputCount> beforeLast_{};
  double lastGain_ = 1.0, beforeLastGain_ = 1.0;
  double lastNParallel_ = 1.0, beforeLastNParallel_ = 1.0;
  // Polarisation of the step before the last, and of the one before that.
  double polarisation_ = 0.0;
  double previousPolarisation_ = 0.0;
  int polarisations_ = 0;
};

}  // namespace kivra::internal::drive
