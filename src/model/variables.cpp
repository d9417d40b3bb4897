/*
 * Ties each output slot to the signal that holds its value, and checks at compile time that the
 * structs match the variable tables.
 */
#include "model/variables.h"

#include "model/battery_records.h"

namespace kivra::internal {

// host_in adds kInputCount doubles to the named signals; two swapped fields would still pass.
static_assert(sizeof(BatterySignals) == (kInputCount + kSignalCount) * sizeof(double));
static_assert(sizeof(BatteryStates) == kStateCount * sizeof(double));

// The addresses point into s, so refs serves only while s stays in place.
void GatherOutputRefs(const double** refs, const BatterySignals& s) {
  refs[kOutCurrent] = &s.batt_current_A;
  refs[kOutVolts] = &s.batt_volts_V;
  refs[kOutOcv] = &s.batt_ocv_V;
  refs[kOutSoc] = &s.ees_SOC;
  refs[kOutMaxDischarge] = &s.batt_max_dis_pwr_kW;
  refs[kOutMaxCharge] = &s.batt_max_chg_pwr_kW;
  refs[kOutTemp] = &s.batt_temp_C;
  refs[kOutCapacity] = &s.BATT_capacity_Ah;
  refs[kOutRsDischarge] = &s.batt_rs_dis_ohm;
  refs[kOutRsCharge] = &s.batt_rs_chg_ohm;
  refs[kOutNSeries] = &s.host_in[kNSeries];
  refs[kOutPassthru] = &s.host_in[kPassthruIn];
  refs[kOutHeat] = &s.batt_heat_W;
}

}  // namespace kivra::internal
