// The battery model's signal, state and work records. Plain records with a
// fixed field order: the exchange block, the integrator and the data map
// address them by position.
#pragma once

#include <cstdint>

#include "model/variables.h"

namespace kivra::internal {

// The records are templates over the number type so that the lane engine
// holds them in the same shape, one vector of instances per field; the plain
// names are the forms of one instance.
template <typename T>
struct BatterySignalsOf {
  T host_in[kInputCount];  // the host's inputs as the model reads them
  T batt_current_A;        // current1_A + current2_A, positive on discharge
  T batt_temp_C;           // copy of temp_state
  T BATT_capacity_Ah;      // (3600 x capacity_Ah) / 3600
  T batt_volts_V;          // terminal voltage held from the previous major step
  T init_charge_As;        // soc_init x (3600 x capacity_Ah)
  T ees_SOC;               // charge_As / (3600 x capacity_Ah)
  T charge_rate_A;         // d(charge_As)/dt before the counter limits
  T batt_rs_dis_ohm;       // pack series resistance, discharge
  T batt_rs_chg_ohm;       // pack series resistance, charge
  T batt_ocv_V;            // pack open-circuit voltage
  T batt_heat_W;           // heat generated in the pack
  T chem_pwr_kW;           // batt_ocv_V x charge_rate_A x 0.001
  T term_volts_V;          // terminal voltage x volts_gain
  T rc_lt_dvdt;            // d(v_rc_lt_V)/dt
  T rc_st_dvdt;            // d(v_rc_st_V)/dt
  T dis_chem_pwr_kW;       // chem_pwr_kW where negative, else 0
  T temp_dTdt;             // d(temp_state)/dt
  T batt_max_dis_pwr_kW;   // discharge power limit
  T batt_max_chg_pwr_kW;   // charge power limit (zero or negative)
};
using BatterySignals = BatterySignalsOf<double>;
static_assert(sizeof(BatterySignals) == 33 * sizeof(double));

// The kOutputCount output values in slot order, straight from the signals
// (the slots GatherOutputRefs points at).
template <typename T>
inline void WriteOutputs(const BatterySignalsOf<T>& s, T* out) {
  out[kOutCurrent] = s.batt_current_A;
  out[kOutVolts] = s.batt_volts_V;
  out[kOutOcv] = s.batt_ocv_V;
  out[kOutSoc] = s.ees_SOC;
  out[kOutMaxDischarge] = s.batt_max_dis_pwr_kW;
  out[kOutMaxCharge] = s.batt_max_chg_pwr_kW;
  out[kOutTemp] = s.batt_temp_C;
  out[kOutCapacity] = s.BATT_capacity_Ah;
  out[kOutRsDischarge] = s.batt_rs_dis_ohm;
  out[kOutRsCharge] = s.batt_rs_chg_ohm;
  out[kOutNSeries] = s.host_in[kNSeries];
  out[kOutPassthru] = s.host_in[kPassthruIn];
  out[kOutHeat] = s.batt_heat_W;
}

template <typename T>
struct BatteryStatesOf {
  T temp_state;      // pack temperature, degC
  T charge_As;       // charge held, limited to 0 ... the set's charge limit
  T v_rc_st_V;       // short-term RC branch voltage (pack)
  T v_rc_lt_V;       // long-term RC branch voltage (pack)
  T energy_kWs;      // integral of chem_pwr_kW
  T dis_energy_kWs;  // integral of dis_chem_pwr_kW
  T heat_lag_W;      // batt_heat_W through a 1 s first-order lag
};
using BatteryStates = BatteryStatesOf<double>;

// The states in field order, for code that walks them as a vector.
template <typename T>
inline constexpr T BatteryStatesOf<T>::*kStateFields[] = {
    &BatteryStatesOf<T>::temp_state, &BatteryStatesOf<T>::charge_As,
    &BatteryStatesOf<T>::v_rc_st_V,  &BatteryStatesOf<T>::v_rc_lt_V,
    &BatteryStatesOf<T>::energy_kWs, &BatteryStatesOf<T>::dis_energy_kWs,
    &BatteryStatesOf<T>::heat_lag_W};

// Where the impedance tables are read: current and SOC intervals with their
// fractions, each in [0, 1].
template <typename Index, typename T>
struct ImpedancePointOf {
  Index currentIndex;
  T currentFraction;
  Index socIndex;
  T socFraction;
};
using ImpedancePoint = ImpedancePointOf<uint32_t, double>;

// Where each table search started last time, and what the last branch
// current gave. The integrator evaluates the outputs three times per step with
// the same host inputs, and the states move little from one evaluation to the
// next. None of this can change a result: a hint only says where a search
// starts (the interval found is unique), and the branch-current values are
// reused only for the bit-identical current and parallel count they were
// computed from. All zero (nothing valid) after registration.
struct BatteryLookupHints {
  uint32_t plimTemp;
  uint32_t plimSoc;
  uint32_t effTemp;
  uint32_t effSoc;
  uint32_t ocvTemp;
  uint32_t ocvSoc;
  uint32_t impSoc;
  uint32_t impTemp;
  bool branchValid;
  uint64_t currentBits;
  uint64_t nParallelBits;
  double branch_A;
  ImpedancePoint discharge;  // current part at -branch_A
  ImpedancePoint charge;     // current part at branch_A
};

// The model's discrete memory. The work area is 400 bytes: the model's own
// fields, then the lookup hints; the rest is reserved and stays zero.
struct BatteryWork {
  double volts_memory;
  uint32_t idx_ktemp_dis;
  uint32_t idx_ksoc_dis;
  uint32_t idx_ktemp_chg;
  uint32_t idx_ksoc_chg;
  int32_t temp_ic_pending;
  int32_t charge_ic_pending;
  BatteryLookupHints hints;
  unsigned char reserved[400 - 32 - sizeof(BatteryLookupHints)];
};
static_assert(sizeof(BatteryWork) == 400);

}  // namespace kivra::internal