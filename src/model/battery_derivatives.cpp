// Time derivatives of the seven continuous states.
#include "model/battery_builtin_parameters.h"
#include "model/battery_constants.h"
#include "model/battery_model.h"

namespace kivra::internal {

namespace {

// The charge counter is a limited integrator: at a limit it holds unless the
// rate drives it back inside.
double LimitedChargeRate(double charge_As, double limit_As, double rate_A) {
  const bool atEmpty = charge_As <= 0.0;
  const bool atFull = charge_As >= limit_As;
  if (!atEmpty && !atFull) return rate_A;
  if (atEmpty && rate_A > 0.0) return rate_A;
  if (atFull && rate_A < 0.0) return rate_A;
  return 0.0;
}

[[gnu::always_inline]] inline void DerivativesWith(const BatteryParameters& p,
                                                   const BatterySignals& sig,
                                                   const BatteryStates& x, double* dx) {
  const double capacity_As = kSecondsPerHour * sig.host_in[kCapacityAh];
  dx[0] = sig.temp_dTdt;
  dx[1] = LimitedChargeRate(x.charge_As, ChargeLimit_As(p, capacity_As), sig.charge_rate_A);
  dx[2] = sig.rc_st_dvdt;
  dx[3] = sig.rc_lt_dvdt;
  dx[4] = sig.chem_pwr_kW;
  dx[5] = sig.dis_chem_pwr_kW;
  // First-order lag of the heat (a time constant of 1 s divides exactly).
  dx[6] = ((0.0 - x.heat_lag_W) + sig.batt_heat_W) / p.heatLagTimeConstant_s;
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