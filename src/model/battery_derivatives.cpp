// Time derivatives of the seven continuous states.
#include "model/battery_builtin_parameters.h"
#include "model/battery_equations.h"
#include "model/battery_model.h"

namespace kivra::internal {

namespace {

[[gnu::always_inline]] inline void DerivativesWith(const BatteryParameters& p,
                                                   const BatterySignals& sig,
                                                   const BatteryStates& x, double* dx) {
  equations::Derivatives(p, sig, x, dx);
}

}  // namespace

// For the built-in set the limit and the time constant are constants of the
// code (and the division by 1 s vanishes).
void BatteryDerivatives(const BatteryParameters& p, const BatterySignals& sig,
                        const BatteryStates& x, double* dx) {
  if (&p == &kBuiltInBatteryParameters) {
    DerivativesWith(kBuiltInBatteryParameters, sig, x, dx);
  } else {
    DerivativesWith(p, sig, x, dx);
  }
}

}  // namespace kivra::internal