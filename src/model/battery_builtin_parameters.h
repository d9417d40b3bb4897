// The built-in parameter set: the compiled-in tables and constants. Defined
// in a header so that the output routine sees its every field as a constant.
#pragma once

#include <iterator>

#include "model/battery_constants.h"
#include "model/battery_parameters.h"
#include "model/battery_tables.h"

namespace kivra::internal {

namespace builtin_detail {

using T = BatteryTables;

// Stores N - 1, the index of the last breakpoint, and not the count: five breakpoints give 4. N
// comes from the array type, so the index follows when a table changes length.
template <std::size_t N>
constexpr Breakpoints Axis(const double (&bp)[N]) {
  return Breakpoints{bp, static_cast<uint32_t>(N - 1)};
}

// The repeat flag is computed from the table's data at compile time, so the static_assert below
// tests the actual values.
constexpr ImpedanceGrid Grid(const ImpedanceTable& table) {
  return ImpedanceGrid{table.data(), TemperatureLayersRepeat(table)};
}

}  // namespace builtin_detail

// The lambda is called on the spot and the result is constexpr, so the set is built during
// compilation and needs no start-up order.
inline constexpr BatteryParameters kBuiltInBatteryParameters = [] {
  using namespace builtin_detail;
  // Value-initialized, so a field not assigned below does not hold an indeterminate value.
  BatteryParameters p{};
  p.ocv = OcvMaps{Axis(T::ocv_temp_bp), Axis(T::ocv_soc_bp), T::ocv_dis_V, T::ocv_chg_V};
  // Filled by position: the grids share one type, so two swapped entries would still compile. The
  // temperature axis comes third here but first in the ocv, efficiency and power limit maps.
  p.impedance = ImpedanceTables{
      Axis(T::imp_current_bp), Axis(T::imp_soc_bp),    Axis(T::imp_temp_bp),
      Grid(T::rs_dis_ohm),     Grid(T::rs_chg_ohm),    Grid(T::rlt_dis_ohm),
      Grid(T::rlt_chg_ohm),    Grid(T::clt_dis_F),     Grid(T::clt_chg_F),
      Grid(T::rst_dis_ohm),    Grid(T::rst_chg_ohm),   Grid(T::cst_dis_F),
      Grid(T::cst_chg_F),      true};
  p.efficiency = EfficiencyMap{Axis(T::eff_temp_bp), Axis(T::eff_soc_bp), T::eff_chg};
  p.powerLimit =
      PowerLimitMaps{Axis(T::plim_temp_bp), Axis(T::plim_soc_bp), T::plim_dis_W, T::plim_chg_W};
  // The two FactorCurve entries carry separate axes, while the ktemp factors share one.
  p.powerFactor = PowerFactors{Axis(T::plim_ktemp_bp), T::plim_ktemp_dis, T::plim_ktemp_chg,
                               FactorCurve{Axis(T::plim_ksoc_dis_bp), T::plim_ksoc_dis},
                               FactorCurve{Axis(T::plim_ksoc_chg_bp), T::plim_ksoc_chg}};
  // This set gives its charge limit as the constant assigned next.
  p.chargeLimitFollowsCapacity = false;
  p.chargeLimit_As = charge_limit_As;
  p.thermalMassFloor_JK = kThermalMassFloor_JK;
  p.heatLagTimeConstant_s = kHeatLagTimeConstant_s;
  return p;
}();

// The output routine reads the impedance tables on their first temperature
// layer only for this set.
static_assert(kBuiltInBatteryParameters.impedance.rs_dis_ohm.layersRepeat &&
              kBuiltInBatteryParameters.impedance.rs_chg_ohm.layersRepeat &&
              kBuiltInBatteryParameters.impedance.rlt_dis_ohm.layersRepeat &&
              kBuiltInBatteryParameters.impedance.rlt_chg_ohm.layersRepeat &&
              kBuiltInBatteryParameters.impedance.clt_dis_F.layersRepeat &&
              kBuiltInBatteryParameters.impedance.clt_chg_F.layersRepeat &&
              kBuiltInBatteryParameters.impedance.rst_dis_ohm.layersRepeat &&
              kBuiltInBatteryParameters.impedance.rst_chg_ohm.layersRepeat &&
              kBuiltInBatteryParameters.impedance.cst_dis_F.layersRepeat &&
              kBuiltInBatteryParameters.impedance.cst_chg_F.layersRepeat);

}  // namespace kivra::internal
