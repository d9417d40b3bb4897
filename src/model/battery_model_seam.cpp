// Placeholder until the battery equations land: computes nothing.
#include "model/battery_model.h"

namespace kivra {

void BatteryOutputs(BatterySignals&, BatteryStates&, BatteryWork&, bool) {}
void BatteryStart(BatteryStates&, BatteryWork&, uint8_t&) {}
void BatteryDiscreteUpdate(const BatterySignals&, BatteryWork&, bool) {}
void BatteryDerivatives(const BatterySignals&, const BatteryStates&, double*) {}

}  // namespace kivra
