// A cell and pack parameter set as the model reads it: every breakpoint
// vector and table, the charge-counter limit, the thermal-mass floor and the
// heat-lag time constant.
//
// The record refers to its data; it owns nothing. The built-in set points at
// the compiled-in tables (battery_tables.h); a set loaded at run time points
// into the storage of its owner (src/params). Tables of two or three inputs
// are stored first input fastest.
#pragma once

#include <cstdint>

#include "model/number_ops.h"

namespace kivra::internal {

// Limits on the sizes of a set, checked when a set is built.
inline constexpr uint32_t kMinBreakpoints = 2;
inline constexpr uint32_t kMaxBreakpoints = 128;
inline constexpr uint32_t kMaxTableEntries = 65536;

// The records below are templates over how a table is held (Table), a real
// number (Real) and a yes/no property (Flag), so that the lane engine can
// hold a set per lane in the same shape; the plain names are the forms one
// instance reads (a table is a pointer to its values).

// A strictly increasing breakpoint vector of maxIndex + 1 values.
template <class Table>
struct BreakpointsOf {
  Table values;
  uint32_t maxIndex;
};

// Open-circuit voltage per cell, V: first input temperature (degC), second
// SOC. The charge map applies while the branch current is negative.
template <class Table>
struct OcvMapsOf {
  BreakpointsOf<Table> temp_C;
  BreakpointsOf<Table> soc;
  Table discharge_V;
  Table charge_V;
};

// One impedance table: first input branch current (A), second SOC, third
// temperature (degC). layersRepeat says that every temperature layer repeats
// the first one, so that interpolating across temperature returns the first
// layer's value exactly and only that layer needs reading.
template <class Table>
struct ImpedanceGridOf {
  Table values;
  bool layersRepeat;
};

// Per-cell series resistance and the two RC branches, for discharge and
// charge. The discharge tables are read at minus the branch current, the
// charge tables at the branch current (positive on discharge).
template <class Table>
struct ImpedanceTablesOf {
  BreakpointsOf<Table> current_A;
  BreakpointsOf<Table> soc;
  BreakpointsOf<Table> temp_C;
  ImpedanceGridOf<Table> rs_dis_ohm;
  ImpedanceGridOf<Table> rs_chg_ohm;
  ImpedanceGridOf<Table> rlt_dis_ohm;
  ImpedanceGridOf<Table> rlt_chg_ohm;
  ImpedanceGridOf<Table> clt_dis_F;
  ImpedanceGridOf<Table> clt_chg_F;
  ImpedanceGridOf<Table> rst_dis_ohm;
  ImpedanceGridOf<Table> rst_chg_ohm;
  ImpedanceGridOf<Table> cst_dis_F;
  ImpedanceGridOf<Table> cst_chg_F;
  // Every grid's layers repeat: the temperature is never prelooked.
  bool allLayersRepeat;
};

// Coulombic efficiency while charging: first input temperature (degC),
// second SOC.
template <class Table>
struct EfficiencyMapOf {
  BreakpointsOf<Table> temp_C;
  BreakpointsOf<Table> soc;
  Table charge;
};

// Power per series element, W: first input temperature (degC), second SOC.
// The charge map is stored positive.
template <class Table>
struct PowerLimitMapsOf {
  BreakpointsOf<Table> temp_C;
  BreakpointsOf<Table> soc;
  Table discharge_W;
  Table charge_W;
};

// A factor over one input, clipped at both ends.
template <class Table>
struct FactorCurveOf {
  BreakpointsOf<Table> x;
  Table factor;
};

// Factors on the power limits: over temperature (both directions share the
// breakpoints) and over SOC.
template <class Table>
struct PowerFactorsOf {
  BreakpointsOf<Table> temp_C;
  Table temp_discharge;
  Table temp_charge;
  FactorCurveOf<Table> soc_discharge;
  FactorCurveOf<Table> soc_charge;
};

template <class Table, class Real, class Flag>
struct BatteryParametersOf {
  OcvMapsOf<Table> ocv;
  ImpedanceTablesOf<Table> impedance;
  EfficiencyMapOf<Table> efficiency;
  PowerLimitMapsOf<Table> powerLimit;
  PowerFactorsOf<Table> powerFactor;
  // Upper limit of the charge counter: chargeLimit_As, or 3600 x capacity_Ah
  // (formed as the model forms the capacity) when it follows the capacity.
  Flag chargeLimitFollowsCapacity;
  Real chargeLimit_As;
  // Smallest heat capacity the thermal equation divides by, J/K.
  Real thermalMassFloor_JK;
  // Time constant of the first-order lag on the heat, s.
  Real heatLagTimeConstant_s;
};

using Breakpoints = BreakpointsOf<const double*>;
using OcvMaps = OcvMapsOf<const double*>;
using ImpedanceGrid = ImpedanceGridOf<const double*>;
using ImpedanceTables = ImpedanceTablesOf<const double*>;
using EfficiencyMap = EfficiencyMapOf<const double*>;
using PowerLimitMaps = PowerLimitMapsOf<const double*>;
using FactorCurve = FactorCurveOf<const double*>;
using PowerFactors = PowerFactorsOf<const double*>;
using BatteryParameters = BatteryParametersOf<const double*, double, bool>;

// The compiled-in cell (battery_tables.h). The same object for every caller:
// the model recognises it by its address.
const BatteryParameters& BuiltInBatteryParameters();

// The charge counter's upper limit for a capacity in A.s.
template <class Table, class Real, class Flag, class T>
inline T ChargeLimit_As(const BatteryParametersOf<Table, Real, Flag>& p, T capacity_As) {
  return Select(p.chargeLimitFollowsCapacity, capacity_As, T(p.chargeLimit_As));
}

}  // namespace kivra::internal