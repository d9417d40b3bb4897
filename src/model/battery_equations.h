// The battery model's equations, written once for any number type: plain
// doubles for one instance, and the lane engine's vectors of instances,
// which provide the same operators, comparisons, Select and Choose
// (model/number_ops.h) and the table lookups (model/lookup_routines.h).
// Every operation is the same IEEE operation in the same order for every
// instance; a choice between two values or computations is written as
// Select or Choose so that vectors whose instances choose differently blend
// both. The parameter set, signal, state and work records are the forms of
// battery_parameters.h and battery_records.h for the number type.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "model/battery_constants.h"
#include "model/battery_parameters.h"
#include "model/battery_records.h"
#include "model/lookup_routines.h"

// Lambdas of the equations are inlined like the routines they stand in.
#define KIVRA_LAMBDA_INLINE __attribute__((always_inline))

namespace kivra::internal::equations {

template <typename Signals>
using NumberOf = std::remove_cvref_t<decltype(std::declval<Signals&>().batt_current_A)>;

// A grid whose temperature layers repeat, with finite entries, interpolates
// across temperature to its first layer's value exactly: (v - v) * f + v = v
// for any fraction f in [0, 1]. Such a grid is read on that layer alone.
// kAllRepeat: every grid of the set is such a grid.
template <bool kAllRepeat, class Tables, class Grid, class Point, class Index, class T>
KIVRA_LOOKUP_INLINE T ReadImpedance(const Tables& t, const Grid& grid, const Point& at,
                                    Index tempIndex, T tempFraction) {
  const uint32_t socStride = t.current_A.maxIndex + 1;
  if (kAllRepeat || grid.layersRepeat) {
    return Interp2dPrelooked(at.currentIndex, at.currentFraction, at.socIndex, at.socFraction,
                             grid.values, socStride);
  }
  const Index index[3] = {at.currentIndex, at.socIndex, tempIndex};
  const T fraction[3] = {at.currentFraction, at.socFraction, tempFraction};
  const uint32_t stride[3] = {1, socStride, socStride * (t.soc.maxIndex + 1)};
  return Interp3dPrelooked(index, fraction, grid.values, stride);
}

// Sets the current coordinate of an operating point.
template <class Axis, class Point, class T>
KIVRA_LOOKUP_INLINE Point AtCurrent(const Axis& current, Point at, T current_A) {
  at.currentIndex =
      PrelookupClip(current_A, current.values, current.maxIndex, &at.currentFraction);
  return at;
}

// Sets the SOC coordinate of an operating point.
template <class Point, class Index, class T>
KIVRA_LOOKUP_INLINE Point AtSoc(Point at, Index socIndex, T socFraction) {
  at.socIndex = socIndex;
  at.socFraction = socFraction;
  return at;
}

// The branch current and the current parts of the impedance tables'
// operating points (SOC parts zero).
template <class T, class Axis, class Point>
KIVRA_LOOKUP_INLINE void FillBranch(T current_A, T n_parallel, const Axis& current, T& branch_A,
                                    Point& discharge, Point& charge) {
  branch_A = current_A / n_parallel;
  discharge = AtCurrent(current, Point{}, -branch_A);
  charge = AtCurrent(current, Point{}, branch_A);
}

// One instance keeps the branch values of the last current and parallel
// count and recomputes them only when either changes bit for bit.
KIVRA_LOOKUP_INLINE void UpdateBranch(BatteryLookupHints& memo, double current_A,
                                      double n_parallel, const Breakpoints& current) {
  const uint64_t currentBits = std::bit_cast<uint64_t>(current_A);
  const uint64_t nParallelBits = std::bit_cast<uint64_t>(n_parallel);
  if (!memo.branchValid || memo.currentBits != currentBits ||
      memo.nParallelBits != nParallelBits) {
    FillBranch(current_A, n_parallel, current, memo.branch_A, memo.discharge, memo.charge);
    memo.currentBits = currentBits;
    memo.nParallelBits = nParallelBits;
    memo.branchValid = true;
  }
}

// The output routine. limitsObserved false: the power limits are left as
// they were (the searches still leave their hints and cells as a full
// evaluation does, since they are part of the work memory).
template <bool kAllRepeat, class Params, class Signals, class States, class Work>
KIVRA_LOOKUP_INLINE void Outputs(const Params& p, Signals& __restrict sig, States& __restrict x,
                                 Work& __restrict work, bool majorStep, bool limitsObserved) {
  using T = NumberOf<Signals>;
  auto& memo = work.hints;
  const T* in = sig.host_in;
  const T n_parallel = in[kNParallel];
  const T n_series = in[kNSeries];

  // Pack current, temperature, capacity, held terminal voltage.
  sig.batt_current_A = in[kCurrent1A] + in[kCurrent2A];
  const T capacity_As = kSecondsPerHour * in[kCapacityAh];
  x.temp_state = Select(IsSet(work.temp_ic_pending), in[kTempInitC], x.temp_state);
  sig.batt_temp_C = x.temp_state;
  if (majorStep) sig.batt_volts_V = work.volts_memory;
  sig.BATT_capacity_Ah = capacity_As / kSecondsPerHour;

  // Charge counter, limited in place before anything reads it.
  sig.init_charge_As = in[kSocInit] * capacity_As;
  x.charge_As = Select(IsSet(work.charge_ic_pending), sig.init_charge_As, x.charge_As);
  const T chargeLimit_As = ChargeLimit_As(p, capacity_As);
  x.charge_As = Select(x.charge_As >= chargeLimit_As, chargeLimit_As,
                       Select(x.charge_As <= 0.0, T(0.0), x.charge_As));
  sig.ees_SOC = x.charge_As / capacity_As;

  const T temp_C = sig.batt_temp_C;
  const T soc = sig.ees_SOC;
  const T current_A = sig.batt_current_A;

  // Power limits per series element (W), scaled to the pack. Both maps share
  // their breakpoints, so the operating point is found once.
  const auto& plim = p.powerLimit;
  const auto& k = p.powerFactor;
  if (!limitsObserved) {
    TrackExtrapHint(temp_C, plim.temp_C.values, plim.temp_C.maxIndex, &memo.plimTemp);
    TrackExtrapHint(soc, plim.soc.values, plim.soc.maxIndex, &memo.plimSoc);
    work.idx_ktemp_chg = Track1dCached(temp_C, k.temp_C.values, &work.idx_ktemp_dis,
                                       k.temp_C.maxIndex);
    Track1dCached(soc, k.soc_discharge.x.values, &work.idx_ksoc_dis,
                  k.soc_discharge.x.maxIndex);
    Track1dCached(soc, k.soc_charge.x.values, &work.idx_ksoc_chg, k.soc_charge.x.maxIndex);
  } else {
    T plimTempFraction;
    T plimSocFraction;
    const auto plimTempIndex = PrelookupExtrapHinted(
        temp_C, plim.temp_C.values, plim.temp_C.maxIndex, &plimTempFraction, &memo.plimTemp);
    const auto plimSocIndex = PrelookupExtrapHinted(soc, plim.soc.values, plim.soc.maxIndex,
                                                    &plimSocFraction, &memo.plimSoc);
    auto powerMapAt = [&](const auto& map) KIVRA_LAMBDA_INLINE {
      return Interp2dPrelooked(plimTempIndex, plimTempFraction, plimSocIndex, plimSocFraction,
                               map, plim.temp_C.maxIndex + 1);
    };
    const T mapChg_W = powerMapAt(plim.charge_W);
    // The two temperature factors share their breakpoints and input: one
    // prelookup serves both, and both cells keep the interval it found.
    T kTempFraction;
    const auto kTempIndex = Prelookup1dCached(temp_C, k.temp_C.values, &work.idx_ktemp_dis,
                                              k.temp_C.maxIndex, &kTempFraction);
    work.idx_ktemp_chg = kTempIndex;
    const T kTempDis =
        Lerp(k.temp_discharge[kTempIndex], k.temp_discharge[kTempIndex + 1], kTempFraction);
    const T kSocDis = Lookup1dCached(soc, k.soc_discharge.x.values, k.soc_discharge.factor,
                                     &work.idx_ksoc_dis, k.soc_discharge.x.maxIndex);
    const T mapDis_W = powerMapAt(plim.discharge_W);
    const T maxDis_W = ((kTempDis * kSocDis) * mapDis_W) * n_series;
    const T kTempChg =
        Lerp(k.temp_charge[kTempIndex], k.temp_charge[kTempIndex + 1], kTempFraction);
    const T kSocChg = Lookup1dCached(soc, k.soc_charge.x.values, k.soc_charge.factor,
                                     &work.idx_ksoc_chg, k.soc_charge.x.maxIndex);
    const T maxChg_W = ((kTempChg * kSocChg) * (-mapChg_W)) * n_series;
    sig.batt_max_dis_pwr_kW = kKilowattsPerWatt * maxDis_W;
    sig.batt_max_chg_pwr_kW = kKilowattsPerWatt * maxChg_W;
  }

  // Coulombic efficiency applies while charging only.
  const auto& eff = p.efficiency;
  const uint32_t effMaxIndex[2] = {eff.temp_C.maxIndex, eff.soc.maxIndex};
  const T efficiency = Choose(
      current_A > 0.0, [](auto) KIVRA_LAMBDA_INLINE { return T(1.0); },
      [&](auto active) KIVRA_LAMBDA_INLINE {
        return Lookup2dExtrapHinted(temp_C, soc, eff.temp_C.values, eff.soc.values, eff.charge,
                                    effMaxIndex, eff.temp_C.maxIndex + 1, &memo.effTemp,
                                    &memo.effSoc, active);
      });
  sig.charge_rate_A = Select(current_A >= 0.0, -current_A, -(current_A * efficiency));

  // Branch current and the impedance tables' operating point. SOC (and the
  // temperature, where a table depends on it) is prelooked once for all six
  // tables of this call.
  const auto& imp = p.impedance;
  UpdateBranch(memo, current_A, n_parallel, imp.current_A);
  const T branch_A = memo.branch_A;
  T socFraction;
  const auto socIndex =
      PrelookupClipHinted(soc, imp.soc.values, imp.soc.maxIndex, &socFraction, &memo.impSoc);
  const auto atDischarge = AtSoc(memo.discharge, socIndex, socFraction);
  const auto atCharge = AtSoc(memo.charge, socIndex, socFraction);
  std::remove_const_t<decltype(socIndex)> impTempIndex{};
  T impTempFraction(0.0);
  if (!kAllRepeat) {
    impTempIndex = PrelookupClipHinted(temp_C, imp.temp_C.values, imp.temp_C.maxIndex,
                                       &impTempFraction, &memo.impTemp);
  }
  auto read = [&](const auto& grid, const auto& at) KIVRA_LAMBDA_INLINE {
    return ReadImpedance<kAllRepeat>(imp, grid, at, impTempIndex, impTempFraction);
  };

  // Series resistance: both are reported; the one for the current's sign applies.
  sig.batt_rs_dis_ohm = read(imp.rs_dis_ohm, atDischarge) * n_series;
  sig.batt_rs_chg_ohm = n_series * read(imp.rs_chg_ohm, atCharge);
  const T rs_ohm = Select(branch_A > 0.0, sig.batt_rs_dis_ohm, sig.batt_rs_chg_ohm);

  // Dynamic drop: both RC branch voltages plus the drop across Rs.
  const T v_dyn_V = (x.v_rc_st_V + x.v_rc_lt_V) + branch_A * rs_ohm;

  const auto& ocv = p.ocv;
  T ocvTempFraction;
  T ocvSocFraction;
  const auto ocvTempIndex = PrelookupExtrapHinted(temp_C, ocv.temp_C.values, ocv.temp_C.maxIndex,
                                                  &ocvTempFraction, &memo.ocvTemp);
  const auto ocvSocIndex =
      PrelookupExtrapHinted(soc, ocv.soc.values, ocv.soc.maxIndex, &ocvSocFraction, &memo.ocvSoc);
  auto ocvMapAt = [&](const auto& map) KIVRA_LAMBDA_INLINE {
    return Interp2dPrelooked(ocvTempIndex, ocvTempFraction, ocvSocIndex, ocvSocFraction, map,
                             ocv.temp_C.maxIndex + 1);
  };
  sig.batt_ocv_V = Choose(
                       branch_A < 0.0, [&](auto) KIVRA_LAMBDA_INLINE { return ocvMapAt(ocv.charge_V); },
                       [&](auto) KIVRA_LAMBDA_INLINE { return ocvMapAt(ocv.discharge_V); }) *
                   n_series;

  // Heat: charge lost to the efficiency while charging, plus the power
  // dissipated in Rs and the RC branches.
  const T charging = Select(branch_A <= 0.0, T(1.0), T(0.0));
  sig.batt_heat_W =
      ((((1.0 - efficiency) * charging) * (-branch_A)) * sig.batt_ocv_V) * n_parallel +
      current_A * v_dyn_V;

  sig.chem_pwr_kW = (sig.batt_ocv_V * sig.charge_rate_A) * kKilowattsPerWatt;
  sig.term_volts_V = (sig.batt_ocv_V - v_dyn_V) * in[kVoltsGain];

  // RC branches, C dv/dt = i - v/R with the cell's R and C scaled to the
  // pack. The tables are read at -|branch current|: the discharge tables at
  // the discharge point for zero or positive current, the charge tables at
  // the charge point otherwise.
  const auto discharging = branch_A >= 0.0;
  auto readRc = [&](const auto& dischargeGrid, const auto& chargeGrid) KIVRA_LAMBDA_INLINE {
    return Choose(
        discharging, [&](auto) KIVRA_LAMBDA_INLINE { return read(dischargeGrid, atDischarge); },
        [&](auto) KIVRA_LAMBDA_INLINE { return read(chargeGrid, atCharge); });
  };

  const T rlt_ohm = readRc(imp.rlt_dis_ohm, imp.rlt_chg_ohm);
  const T ilt_A = x.v_rc_lt_V / (rlt_ohm * n_series);
  const T clt_F = readRc(imp.clt_dis_F, imp.clt_chg_F);
  sig.rc_lt_dvdt = (branch_A - ilt_A) / (clt_F / n_series);

  const T rst_ohm = readRc(imp.rst_dis_ohm, imp.rst_chg_ohm);
  const T ist_A = x.v_rc_st_V / (rst_ohm * n_series);
  const T cst_F = readRc(imp.cst_dis_F, imp.cst_chg_F);
  sig.rc_st_dvdt = (branch_A - ist_A) / (cst_F / n_series);

  sig.dis_chem_pwr_kW = Select(sig.chem_pwr_kW < 0.0, sig.chem_pwr_kW, T(0.0));

  // Thermal model: lagged heat in, conduction to ambient out.
  const T thermalMass_JK = Select(in[kThermalMassJK] > p.thermalMassFloor_JK, in[kThermalMassJK],
                                  T(p.thermalMassFloor_JK));
  sig.temp_dTdt =
      (x.heat_lag_W - (sig.batt_temp_C - in[kAmbientTempC]) * in[kHeatCondWK]) / thermalMass_JK;
}

// The charge counter is a limited integrator: at a limit it holds unless the
// rate drives it back inside.
template <class T>
KIVRA_LOOKUP_INLINE T LimitedChargeRate(T charge_As, T limit_As, T rate_A) {
  const auto atEmpty = charge_As <= 0.0;
  const auto atFull = charge_As >= limit_As;
  const auto moves = (!atEmpty && !atFull) || (atEmpty && rate_A > 0.0) || (atFull && rate_A < 0.0);
  return Select(moves, rate_A, T(0.0));
}

// Writes the 7 state derivatives into dx.
template <class Params, class Signals, class States, class T>
KIVRA_LOOKUP_INLINE void Derivatives(const Params& p, const Signals& sig, const States& x, T* dx) {
  const T capacity_As = kSecondsPerHour * sig.host_in[kCapacityAh];
  dx[0] = sig.temp_dTdt;
  dx[1] = LimitedChargeRate(x.charge_As, ChargeLimit_As(p, capacity_As), sig.charge_rate_A);
  dx[2] = sig.rc_st_dvdt;
  dx[3] = sig.rc_lt_dvdt;
  dx[4] = sig.chem_pwr_kW;
  dx[5] = sig.dis_chem_pwr_kW;
  // First-order lag of the heat (a time constant of 1 s divides exactly).
  dx[6] = ((0.0 - x.heat_lag_W) + sig.batt_heat_W) / p.heatLagTimeConstant_s;
}

// Discrete update, once per step before the integration.
template <class Signals, class Work>
KIVRA_LOOKUP_INLINE void DiscreteUpdate(const Signals& sig, Work& work, bool majorStep) {
  SetFlag(work.temp_ic_pending, false);
  if (majorStep) work.volts_memory = sig.term_volts_V;
  SetFlag(work.charge_ic_pending, false);
}

}  // namespace kivra::internal::equations
