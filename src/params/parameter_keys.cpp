/*
 * Describes the values of a parameter set in one constant table and looks rows up by key number. A
 * ParamKey is used directly as the row index, so the rows must stay in the order of the enum: a
 * row inserted or moved on one side only would give the later keys another key's path, rule and
 * axes. The axes of a table are themselves keys, which is how validation gets from a table to the
 * breakpoint vectors that fix its shape. Nothing here changes at run time, so lookups share no
 * mutable state.
 */
#include "params/parameter_keys.h"

namespace kivra::internal::params {

namespace {

using R = ValueRule;
// Fills the axis slots a row does not use. It is -1 and so no valid key: code that walks the axes
// has to stop at rank, as CheckTable does, before it uses a slot as an index. A rank 2 map has one
// such slot, a curve two.
constexpr int N = kNoAxis;

// In file order. Maps are indexed [soc][temperature] and the impedance
// tables [temperature][soc][current]: the innermost index is the model's
// first input, which is the storage order.
const KeySpec kSpecs[kParamKeyCount] = {
    {"ocv", "temperature_C", R::kBreakpoints, 1, {N, N, N}, "degC", "temperature breakpoints"},
    {"ocv", "soc", R::kBreakpoints, 1, {N, N, N}, "", "SOC breakpoints"},
    {"ocv", "discharge_V", R::kFinite, 2, {kOcvSoc, kOcvTemp, N}, "V",
     "cell open-circuit voltage for a branch current of zero or more"},
    {"ocv", "charge_V", R::kFinite, 2, {kOcvSoc, kOcvTemp, N}, "V",
     "cell open-circuit voltage for a negative branch current"},
    {"impedance", "current_A", R::kBreakpoints, 1, {N, N, N}, "A",
     "branch-current breakpoints (discharge tables are read at minus the branch current)"},
    {"impedance", "soc", R::kBreakpoints, 1, {N, N, N}, "", "SOC breakpoints"},
    {"impedance", "temperature_C", R::kBreakpoints, 1, {N, N, N}, "degC",
     "temperature breakpoints"},
    {"impedance", "rs_discharge_ohm", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "ohm",
     "cell series resistance, discharge"},
    {"impedance", "rs_charge_ohm", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "ohm",
     "cell series resistance, charge"},
    {"impedance", "r_long_discharge_ohm", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent},
     "ohm", "long-term RC resistance, discharge"},
    {"impedance", "r_long_charge_ohm", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "ohm",
     "long-term RC resistance, charge"},
    {"impedance", "c_long_discharge_F", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "F",
     "long-term RC capacitance, discharge"},
    {"impedance", "c_long_charge_F", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "F",
     "long-term RC capacitance, charge"},
    {"impedance", "r_short_discharge_ohm", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent},
     "ohm", "short-term RC resistance, discharge"},
    {"impedance", "r_short_charge_ohm", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "ohm",
     "short-term RC resistance, charge"},
    {"impedance", "c_short_discharge_F", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "F",
     "short-term RC capacitance, discharge"},
    {"impedance", "c_short_charge_F", R::kPositive, 3, {kImpTemp, kImpSoc, kImpCurrent}, "F",
     "short-term RC capacitance, charge"},
    {"charge_efficiency", "temperature_C", R::kBreakpoints, 1, {N, N, N}, "degC",
     "temperature breakpoints"},
    {"charge_efficiency", "soc", R::kBreakpoints, 1, {N, N, N}, "", "SOC breakpoints"},
    {"charge_efficiency", "efficiency", R::kEfficiency, 2, {kEffSoc, kEffTemp, N}, "",
     "coulombic efficiency while charging"},
    {"power_limit", "temperature_C", R::kBreakpoints, 1, {N, N, N}, "degC",
     "temperature breakpoints"},
    {"power_limit", "soc", R::kBreakpoints, 1, {N, N, N}, "", "SOC breakpoints"},
    {"power_limit", "discharge_W", R::kFinite, 2, {kPlimSoc, kPlimTemp, N}, "W",
     "discharge power per series cell"},
    {"power_limit", "charge_W", R::kFinite, 2, {kPlimSoc, kPlimTemp, N}, "W",
     "charge power per series cell, positive"},
    {"power_factor_temperature", "temperature_C", R::kBreakpoints, 1, {N, N, N}, "degC",
     "temperature breakpoints"},
    {"power_factor_temperature", "discharge", R::kFinite, 1, {kFactorTemp, N, N}, "",
     "factor on the discharge power limit"},
    {"power_factor_temperature", "charge", R::kFinite, 1, {kFactorTemp, N, N}, "",
     "factor on the charge power limit"},
    {"power_factor_soc_discharge", "soc", R::kBreakpoints, 1, {N, N, N}, "", "SOC breakpoints"},
    {"power_factor_soc_discharge", "factor", R::kFinite, 1, {kFactorSocDisSoc, N, N}, "",
     "factor on the discharge power limit"},
    {"power_factor_soc_charge", "soc", R::kBreakpoints, 1, {N, N, N}, "", "SOC breakpoints"},
    {"power_factor_soc_charge", "factor", R::kFinite, 1, {kFactorSocChgSoc, N, N}, "",
     "factor on the charge power limit"},
};

}  // namespace

// The key is not range-checked; it must be from 0 to kParamKeyCount - 1. The reference is to a row
// of the static table, so it stays valid and callers need no copy.
const KeySpec& KeyDef(int key) { return kSpecs[key]; }

// Has the same precondition on the key as KeyDef. The result is a new string that the caller owns,
// built on each call; kRsCharge, key 8, gives "impedance.rs_charge_ohm".
std::string KeyPath(int key) {
  // Converting group first makes both + operators string concatenation; two plain char pointers
  // cannot be added.
  return std::string(kSpecs[key].group) + "." + kSpecs[key].name;
}

}  // namespace kivra::internal::params
