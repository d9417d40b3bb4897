// The battery model's routines. They work on the records they are given and
// know nothing of the host, the exchange block or logging.
#pragma once

#include <cstdint>

#include "model/battery_parameters.h"
#include "model/battery_records.h"

namespace kivra::internal {

// Computes every signal from host_in, the states and the work memory
// (clamps charge_As in place). majorStep is false inside the integrator.
// limitsObserved false: an evaluation whose power limits are overwritten
// before anyone reads them; they are left as they were (the work memory
// still ends as a full evaluation leaves it).
void BatteryOutputs(const BatteryParameters& p, BatterySignals& sig, BatteryStates& x,
                    BatteryWork& work, bool majorStep, bool limitsObserved = true);

// Start values, once per initialization. firstInit is cleared.
void BatteryStart(BatteryStates& x, BatteryWork& work, uint8_t& firstInit);

// Discrete update, once per step before the integration.
void BatteryDiscreteUpdate(const BatterySignals& sig, BatteryWork& work, bool majorStep);

// Writes the 7 state derivatives into dx.
void BatteryDerivatives(const BatteryParameters& p, const BatterySignals& sig,
                        const BatteryStates& x, double* dx);

}  // namespace kivra::internal