// Start values and the once-per-step discrete update: the held terminal
// voltage and the first-step loading of the temperature and charge states.
#include "model/battery_constants.h"
#include "model/battery_equations.h"
#include "model/battery_model.h"

namespace kivra::internal {

void BatteryStart(BatteryStates& x, BatteryWork& work, uint8_t& firstInit) {
  if (firstInit != 0) {
    x.temp_state = 0.0;
    x.charge_As = 0.0;
  }
  // The host's inputs are known only from the first step on: the first
  // output call loads temp_state and charge_As from them.
  work.temp_ic_pending = 1;
  work.volts_memory = kVoltsMemoryStart_V;
  work.charge_ic_pending = 1;
  x.v_rc_st_V = 0.0;
  x.v_rc_lt_V = 0.0;
  x.energy_kWs = 0.0;
  x.dis_energy_kWs = 0.0;
  x.heat_lag_W = 0.0;
  if (firstInit != 0) firstInit = 0;
}

void BatteryDiscreteUpdate(const BatterySignals& sig, BatteryWork& work, bool majorStep) {
  equations::DiscreteUpdate(sig, work, majorStep);
}

}  // namespace kivra::internal