// Names, units, descriptions and default values of the model's variables:
// the one table every door (API, FMU, Python, host) reads.
#pragma once

#include <cstdint>

#include "kivra/kivra.h"

namespace kivra {

// name, unit ("" for dimensionless), description: the public record itself,
// so the API hands out these tables as they are.
using VariableInfo = kivra_variable_info;

inline constexpr int kInputVariableCount = 14;
inline constexpr int kOutputVariableCount = 13;
inline constexpr int kStateVariableCount = 7;
// The signals of BatterySignals after host_in, in record order.
inline constexpr int kSignalVariableCount = 19;

// Header-only, so that every door reads the same constant tables, also
// those that do not link the engine (the cycle player).
inline constexpr VariableInfo kInputVariables[kInputVariableCount] = {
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

inline constexpr VariableInfo kOutputVariables[kOutputVariableCount] = {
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

inline constexpr VariableInfo kStateVariables[kStateVariableCount] = {
    {"temp_state", "degC", "Pack temperature"},
    {"charge_As", "A.s", "Charge held, limited to 0 ... the charge-counter limit"},
    {"v_rc_st_V", "V", "Short-term RC branch voltage (pack)"},
    {"v_rc_lt_V", "V", "Long-term RC branch voltage (pack)"},
    {"energy_kWs", "kW.s", "Integral of the chemical power"},
    {"dis_energy_kWs", "kW.s", "Integral of the chemical power while discharging"},
    {"heat_lag_W", "W", "Generated heat through a first-order lag of 1 s"},
};

inline constexpr VariableInfo kSignalVariables[kSignalVariableCount] = {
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

// The inputs a new instance starts from: a 4.4 Ah, 8-series pack at SOC 0.5
// and 25 degC with no current.
inline constexpr double kInputDefaults[kInputVariableCount] = {0.0, 0.0, 0.0,  25.0, 4.4,    0.5, 0.0,
                                                    0.0, 1.0, 8.0, 25.0, 1.0, 1000.0, 1.0};

// Position of the input with this name, -1 when none has it.
int32_t FindInput(const char* name);

}  // namespace kivra
