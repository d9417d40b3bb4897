// The model's variables: names, units, descriptions, default values and
// slots, in one table that every door (exports, API, FMU, Python, host,
// protocols, sweeps) reads. Counts and slot numbers derive from it.
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace kivra::internal {

// name, unit ("" for dimensionless), description. The public API's
// kivra_variable_info has the same fields; its tables are made from these.
struct VariableInfo {
  const char* name;
  const char* unit;
  const char* description;
};

// Header-only, so that every door reads the same constant tables, also
// those that do not link the engine (the cycle player). The inputs and
// outputs are in slot order; the states in BatteryStates' field order; the
// signals in BatterySignals' order after host_in.
inline constexpr VariableInfo kInputVariables[] = {
    {"current1_A", "A", "Battery current, positive when discharging (added to current2_A)"},
    {"current2_A", "A", "Second current, added to current1_A"},
    {"passthru_in", "", "Returned unchanged as the output passthru_in"},
    {"ambient_temp_C", "degC", "Ambient temperature"},
    {"capacity_Ah", "Ah", "Capacity"},
    {"soc_init", "", "State of charge at the start (fraction, 1 = full)"},
    {"spare_in6", "", "Not used"},
    {"spare_in7", "", "Not used"},
    {"n_parallel", "", "Parallel branches"},
    {"n_series", "", "Cells in series"},
    {"temp_init_C", "degC", "Pack temperature at the start"},
    {"volts_gain", "", "Gain on the terminal voltage"},
    {"thermal_mass_JK", "J/K", "Heat capacity of the pack (values <= 2^-52 are raised to 2^-52)"},
    {"heat_cond_WK", "W/K", "Thermal conductance from the pack to ambient"},
};

inline constexpr VariableInfo kOutputVariables[] = {
    {"batt_current_A", "A", "Battery current (current1_A + current2_A), positive on discharge"},
    {"batt_volts_V", "V", "Terminal voltage of the previous step (25.6 V in the first step)"},
    {"batt_ocv_V", "V", "Pack open-circuit voltage"},
    {"ees_SOC", "", "State of charge"},
    {"batt_max_dis_pwr_kW", "kW", "Maximum discharge power"},
    {"batt_max_chg_pwr_kW", "kW", "Maximum charge power (zero or negative)"},
    {"batt_temp_C", "degC", "Pack temperature"},
    {"BATT_capacity_Ah", "Ah", "Capacity"},
    {"batt_rs_dis_ohm", "Ohm", "Pack series resistance, discharge"},
    {"batt_rs_chg_ohm", "Ohm", "Pack series resistance, charge"},
    {"n_series", "", "The input n_series, unchanged"},
    {"passthru_in", "", "The input passthru_in, unchanged"},
    {"batt_heat_W", "W", "Heat generated in the pack"},
};

inline constexpr VariableInfo kStateVariables[] = {
    {"temp_state", "degC", "Pack temperature"},
    {"charge_As", "A.s", "Charge held, limited to 0 ... the charge-counter limit"},
    {"v_rc_st_V", "V", "Short-term RC branch voltage (pack)"},
    {"v_rc_lt_V", "V", "Long-term RC branch voltage (pack)"},
    {"energy_kWs", "kW.s", "Integral of the chemical power"},
    {"dis_energy_kWs", "kW.s", "Integral of the chemical power while discharging"},
    {"heat_lag_W", "W", "Generated heat through a first-order lag of 1 s"},
};

inline constexpr VariableInfo kSignalVariables[] = {
    {"batt_current_A", "A", "Battery current, positive on discharge"},
    {"batt_temp_C", "degC", "Pack temperature"},
    {"BATT_capacity_Ah", "Ah", "Capacity"},
    {"batt_volts_V", "V", "Terminal voltage held from the previous step"},
    {"init_charge_As", "A.s", "Charge at the start: soc_init x 3600 x capacity_Ah"},
    {"ees_SOC", "", "State of charge"},
    {"charge_rate_A", "A", "Rate of change of the charge before the counter limits"},
    {"batt_rs_dis_ohm", "Ohm", "Pack series resistance, discharge"},
    {"batt_rs_chg_ohm", "Ohm", "Pack series resistance, charge"},
    {"batt_ocv_V", "V", "Pack open-circuit voltage"},
    {"batt_heat_W", "W", "Heat generated in the pack"},
    {"chem_pwr_kW", "kW", "Chemical power: open-circuit voltage x charge rate"},
    {"term_volts_V", "V", "Terminal voltage of this step (x volts_gain)"},
    {"rc_lt_dvdt", "V/s", "Rate of change of the long-term RC branch voltage"},
    {"rc_st_dvdt", "V/s", "Rate of change of the short-term RC branch voltage"},
    {"dis_chem_pwr_kW", "kW", "Chemical power where negative (discharge), else 0"},
    {"temp_dTdt", "K/s", "Rate of change of the pack temperature"},
    {"batt_max_dis_pwr_kW", "kW", "Maximum discharge power"},
    {"batt_max_chg_pwr_kW", "kW", "Maximum charge power (zero or negative)"},
};

inline constexpr int kInputCount = static_cast<int>(std::size(kInputVariables));
inline constexpr int kOutputCount = static_cast<int>(std::size(kOutputVariables));
inline constexpr int kStateCount = static_cast<int>(std::size(kStateVariables));
inline constexpr int kSignalCount = static_cast<int>(std::size(kSignalVariables));

// Slot of each input in the host's input vector (and in host_in).
enum InputSlot : int {
  kCurrent1A,
  kCurrent2A,
  kPassthruIn,
  kAmbientTempC,
  kCapacityAh,
  kSocInit,
  kSpareIn6,
  kSpareIn7,
  kNParallel,
  kNSeries,
  kTempInitC,
  kVoltsGain,
  kThermalMassJK,
  kHeatCondWK,
};

// Slot of each output in the vector sent back to the host.
enum OutputSlot : int {
  kOutCurrent,
  kOutVolts,
  kOutOcv,
  kOutSoc,
  kOutMaxDischarge,
  kOutMaxCharge,
  kOutTemp,
  kOutCapacity,
  kOutRsDischarge,
  kOutRsCharge,
  kOutNSeries,
  kOutPassthru,
  kOutHeat,
};

// Position of the input (output) with this name, -1 when none has it.
constexpr int FindInput(std::string_view name) {
  for (int i = 0; i < kInputCount; ++i) {
    if (name == kInputVariables[i].name) return i;
  }
  return -1;
}
constexpr int FindOutput(std::string_view name) {
  for (int i = 0; i < kOutputCount; ++i) {
    if (name == kOutputVariables[i].name) return i;
  }
  return -1;
}

static_assert(FindInput("current1_A") == kCurrent1A && FindInput("current2_A") == kCurrent2A &&
              FindInput("passthru_in") == kPassthruIn && FindInput("ambient_temp_C") == kAmbientTempC &&
              FindInput("capacity_Ah") == kCapacityAh && FindInput("soc_init") == kSocInit &&
              FindInput("spare_in6") == kSpareIn6 && FindInput("spare_in7") == kSpareIn7 &&
              FindInput("n_parallel") == kNParallel && FindInput("n_series") == kNSeries &&
              FindInput("temp_init_C") == kTempInitC && FindInput("volts_gain") == kVoltsGain &&
              FindInput("thermal_mass_JK") == kThermalMassJK &&
              FindInput("heat_cond_WK") == kHeatCondWK && kInputCount == kHeatCondWK + 1);
static_assert(FindOutput("batt_current_A") == kOutCurrent && FindOutput("batt_volts_V") == kOutVolts &&
              FindOutput("batt_ocv_V") == kOutOcv && FindOutput("ees_SOC") == kOutSoc &&
              FindOutput("batt_max_dis_pwr_kW") == kOutMaxDischarge &&
              FindOutput("batt_max_chg_pwr_kW") == kOutMaxCharge &&
              FindOutput("batt_temp_C") == kOutTemp && FindOutput("BATT_capacity_Ah") == kOutCapacity &&
              FindOutput("batt_rs_dis_ohm") == kOutRsDischarge &&
              FindOutput("batt_rs_chg_ohm") == kOutRsCharge && FindOutput("n_series") == kOutNSeries &&
              FindOutput("passthru_in") == kOutPassthru && FindOutput("batt_heat_W") == kOutHeat &&
              kOutputCount == kOutHeat + 1);

// The inputs a new instance starts from: a 4.4 Ah, 8-series pack at SOC 0.5
// and 25 degC with no current.
inline constexpr double kInputDefaults[kInputCount] = {0.0, 0.0, 0.0,  25.0, 4.4,    0.5, 0.0,
                                                       0.0, 1.0, 8.0, 25.0, 1.0, 1000.0, 1.0};

// What the model can compute with, per input: a value from low to high
// (both included, so that NaN and, with finite limits, the infinities are
// refused), whole when a count. Inputs the model only passes through or
// never reads take any value, NaN and infinities included.
struct InputRange {
  bool any;     // no check at all
  bool whole;   // an integer count
  double low;   // the smallest value taken
  double high;  // the largest value taken
};

// Limits of a finite number, and of one above zero: the smallest normal
// double, a limit every reader of a number text takes without an underflow.
inline constexpr double kFiniteLow = -std::numeric_limits<double>::max();
inline constexpr double kFiniteHigh = std::numeric_limits<double>::max();
inline constexpr double kAboveZero = std::numeric_limits<double>::min();
// Counts are whole numbers that fit a 32-bit signed integer (the FMU's type).
inline constexpr double kMaxCount = 2147483647.0;

inline constexpr InputRange kInputRanges[kInputCount] = {
    {false, false, kFiniteLow, kFiniteHigh},  // current1_A
    {false, false, kFiniteLow, kFiniteHigh},  // current2_A
    {true, false, kFiniteLow, kFiniteHigh},   // passthru_in
    {false, false, kFiniteLow, kFiniteHigh},  // ambient_temp_C
    {false, false, kAboveZero, kFiniteHigh},  // capacity_Ah
    {false, false, 0.0, 1.0},                 // soc_init
    {true, false, kFiniteLow, kFiniteHigh},   // spare_in6
    {true, false, kFiniteLow, kFiniteHigh},   // spare_in7
    {false, true, 1.0, kMaxCount},            // n_parallel
    {false, true, 1.0, kMaxCount},            // n_series
    {false, false, kFiniteLow, kFiniteHigh},  // temp_init_C
    {false, false, kFiniteLow, kFiniteHigh},  // volts_gain
    {false, false, kAboveZero, kFiniteHigh},  // thermal_mass_JK
    {false, false, 0.0, kFiniteHigh},         // heat_cond_WK
};

// A count's limits keep its values within what the whole-number test converts.
static_assert([] {
  for (const InputRange& r : kInputRanges) {
    if (r.whole && !(r.low >= -9.0e18 && r.high <= 9.0e18)) return false;
  }
  return true;
}());

constexpr bool InRange(const InputRange& r, double value) {
  if (r.any) return true;
  // NaN fails both comparisons.
  if (!(value >= r.low && value <= r.high)) return false;
  // Within the limits of a count the conversion is exact.
  return !r.whole || static_cast<double>(static_cast<int64_t>(value)) == value;
}

namespace detail {
template <int... Slot>
constexpr int FirstOutOfRange(const double* values, std::integer_sequence<int, Slot...>) {
  int bad = -1;
  // Unrolled over the table, so that each check is a few instructions with
  // its limits as constants; the inputs that take anything cost nothing.
  (void)((InRange(kInputRanges[Slot], values[Slot]) || ((bad = Slot), false)) && ...);
  return bad;
}
}  // namespace detail

// The first input of values (kInputCount of them) the model cannot compute
// with, -1 when every one is in range.
constexpr int FirstOutOfRange(const double* values) {
  return detail::FirstOutOfRange(values, std::make_integer_sequence<int, kInputCount>{});
}

static_assert(FirstOutOfRange(kInputDefaults) == -1);

template <typename T>
struct BatterySignalsOf;
using BatterySignals = BatterySignalsOf<double>;

// Where each output slot's value lives in the model's signals: refs[slot]
// for every slot below kOutputCount.
void GatherOutputRefs(const double** refs, const BatterySignals& signals);

}  // namespace kivra::internal