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

namespace kivra::internal {

// Limits on the sizes of a set, checked when a set is built.
inline constexpr uint32_t kMinBreakpoints = 2;
inline constexpr uint32_t kMaxBreakpoints = 128;
inline constexpr uint32_t kMaxTableEntries = 65536;

// A strictly increasing breakpoint vector of maxIndex + 1 values.
struct Breakpoints {
  const double* values;
  uint32_t maxIndex;
};

// Open-circuit voltage per cell, V: first input temperature (degC), second
// SOC. The charge map applies while the branch current is negative.
struct OcvMaps {
  Breakpoints temp_C;
  Breakpoints soc;
  const double* discharge_V;
  const double* charge_V;
};

// One impedance table: first input branch current (A), second SOC, third
// temperature (degC). layersRepeat says that every temperature layer repeats
// the first one, so that interpolating across temperature returns the first
// layer's value exactly and only that layer needs reading.
struct ImpedanceGrid {
  const double* values;
  bool layersRepeat;
};

// Per-cell series resistance and the two RC branches, for discharge and
// charge. The discharge tables are read at minus the branch current, the
// charge tables at the branch current (positive on discharge).
struct ImpedanceTables {
  Breakpoints current_A;
  Breakpoints soc;
  Breakpoints temp_C;
  ImpedanceGrid rs_dis_ohm;
  ImpedanceGrid rs_chg_ohm;
  ImpedanceGrid rlt_dis_ohm;
  ImpedanceGrid rlt_chg_ohm;
  ImpedanceGrid clt_dis_F;
  ImpedanceGrid clt_chg_F;
  ImpedanceGrid rst_dis_ohm;
  ImpedanceGrid rst_chg_ohm;
  ImpedanceGrid cst_dis_F;
  ImpedanceGrid cst_chg_F;
  // Every grid's layers repeat: the temperature is never prelooked.
  bool allLayersRepeat;
};

// Coulombic efficiency while charging: first input temperature (degC),
// second SOC.
struct EfficiencyMap {
  Breakpoints temp_C;
  Breakpoints soc;
  const double* charge;
};

// Power per series element, W: first input temperature (degC), second SOC.
// The charge map is stored positive.
struct PowerLimitMaps {
  Breakpoints temp_C;
  Breakpoints soc;
  const double* discharge_W;
  const double* charge_W;
};

// A factor over one input, clipped at both ends.
struct FactorCurve {
  Breakpoints x;
  const double* factor;
};

// Factors on the power limits: over temperature (both directions share the
// breakpoints) and over SOC.
struct PowerFactors {
  Breakpoints temp_C;
  const double* temp_discharge;
  const double* temp_charge;
  FactorCurve soc_discharge;
  FactorCurve soc_charge;
};

struct BatteryParameters {
  OcvMaps ocv;
  ImpedanceTables impedance;
  EfficiencyMap efficiency;
  PowerLimitMaps powerLimit;
  PowerFactors powerFactor;
  // Upper limit of the charge counter: chargeLimit_As, or 3600 x capacity_Ah
  // (formed as the model forms the capacity) when it follows the capacity.
  bool chargeLimitFollowsCapacity;
  double chargeLimit_As;
  // Smallest heat capacity the thermal equation divides by, J/K.
  double thermalMassFloor_JK;
  // Time constant of the first-order lag on the heat, s.
  double heatLagTimeConstant_s;
};

// The compiled-in cell (battery_tables.h). The same object for every caller:
// the model recognises it by its address.
const BatteryParameters& BuiltInBatteryParameters();

// The charge counter's upper limit for a capacity in A.s.
inline double ChargeLimit_As(const BatteryParameters& p, double capacity_As) {
  return p.chargeLimitFollowsCapacity ? capacity_As : p.chargeLimit_As;
}

}  // namespace kivra::internal