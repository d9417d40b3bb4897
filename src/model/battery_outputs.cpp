// The battery's output routine: every signal from the host inputs, the states
// and the work memory, in circuit order: current, charge counter, power
// limits, efficiency, series resistance, open-circuit voltage, heat, terminal
// voltage, RC branches, thermal model.
#include <bit>
#include <cstdint>

#include "model/battery_builtin_parameters.h"
#include "model/battery_constants.h"
#include "model/battery_model.h"
#include "model/lookup_routines.h"

namespace kivra::internal {

namespace {

// A grid whose temperature layers repeat, with finite entries, interpolates
// across temperature to its first layer's value exactly: (v - v) * f + v = v
// for any fraction f in [0, 1]. Such a grid is read on that layer alone.
// kAllRepeat: every grid of the set is such a grid.
template <bool kAllRepeat>
KIVRA_LOOKUP_INLINE double ReadImpedance(const ImpedanceTables& t, const ImpedanceGrid& grid,
                                         const ImpedancePoint& at, uint32_t tempIndex,
                                         double tempFraction) {
  const uint32_t socStride = t.current_A.maxIndex + 1;
  if (kAllRepeat || grid.layersRepeat) {
    return Interp2dPrelooked(at.currentIndex, at.currentFraction, at.socIndex, at.socFraction,
                             grid.values, socStride);
  }
  const uint32_t index[3] = {at.currentIndex, at.socIndex, tempIndex};
  const double fraction[3] = {at.currentFraction, at.socFraction, tempFraction};
  const uint32_t stride[3] = {1, socStride, socStride * (t.soc.maxIndex + 1)};
  return Interp3dPrelooked(index, fraction, grid.values, stride);
}

// Sets the current coordinate of an operating point.
KIVRA_LOOKUP_INLINE ImpedancePoint AtCurrent(const Breakpoints& current, ImpedancePoint at,
                                             double current_A) {
  at.currentIndex =
      PrelookupClip(current_A, current.values, current.maxIndex, &at.currentFraction);
  return at;
}

// Sets the SOC coordinate of an operating point.
ImpedancePoint AtSoc(ImpedancePoint at, uint32_t socIndex, double socFraction) {
  at.socIndex = socIndex;
  at.socFraction = socFraction;
  return at;
}

// The whole routine for one parameter set. Inlined into each of its calls,
// so that for the built-in set every size, stride and table address is a
// constant of the code. The records it writes never overlap the set, which
// lets the compiler keep the set's sizes in registers.
template <bool kAllRepeat>
KIVRA_LOOKUP_INLINE void OutputsWith(const BatteryParameters& p, BatterySignals& __restrict sig,
                                     BatteryStates& __restrict x, BatteryWork& __restrict work,
                                     bool majorStep, bool limitsObserved) {
  BatteryLookupHints& memo = work.hints;
  const double* in = sig.host_in;
  const double n_parallel = in[kNParallel];
  const double n_series = in[kNSeries];

  // Pack current, temperature, capacity, held terminal voltage.
  sig.batt_current_A = in[kCurrent1A] + in[kCurrent2A];
  const double capacity_As = kSecondsPerHour * in[kCapacityAh];
  if (work.temp_ic_pending != 0) x.temp_state = in[kTempInitC];
  sig.batt_temp_C = x.temp_state;
  if (majorStep) sig.batt_volts_V = work.volts_memory;
  sig.BATT_capacity_Ah = capacity_As / kSecondsPerHour;

  // Charge counter, limited in place before anything reads it.
  sig.init_charge_As = in[kSocInit] * capacity_As;
  if (work.charge_ic_pending != 0) x.charge_As = sig.init_charge_As;
  const double chargeLimit_As = ChargeLimit_As(p, capacity_As);
  if (x.charge_As >= chargeLimit_As) {
    x.charge_As = chargeLimit_As;
  } else if (x.charge_As <= 0.0) {
    x.charge_As = 0.0;
  }
  sig.ees_SOC = x.charge_As / capacity_As;

  const double temp_C = sig.batt_temp_C;
  const double soc = sig.ees_SOC;
  const double current_A = sig.batt_current_A;

  // Power limits per series element (W), scaled to the pack. Both maps share
  // their breakpoints, so the operating point is found once. An evaluation
  // whose limits nobody reads only keeps the searches' hints and cells as a
  // full evaluation leaves them (they are part of the work memory).
  const PowerLimitMaps& plim = p.powerLimit;
  const PowerFactors& k = p.powerFactor;
  if (!limitsObserved) {
    TrackExtrapHint(temp_C, plim.temp_C.values, plim.temp_C.maxIndex, &memo.plimTemp);
    TrackExtrapHint(soc, plim.soc.values, plim.soc.maxIndex, &memo.plimSoc);
    work.idx_ktemp_chg = Track1dCached(temp_C, k.temp_C.values, &work.idx_ktemp_dis,
                                       k.temp_C.maxIndex);
    Track1dCached(soc, k.soc_discharge.x.values, &work.idx_ksoc_dis,
                  k.soc_discharge.x.maxIndex);
    Track1dCached(soc, k.soc_charge.x.values, &work.idx_ksoc_chg, k.soc_charge.x.maxIndex);
  } else {
    double plimTempFraction;
    double plimSocFraction;
    const uint32_t plimTempIndex =
        PrelookupExtrapHinted(temp_C, plim.temp_C.values, plim.temp_C.maxIndex,
                              &plimTempFraction, &memo.plimTemp);
    const uint32_t plimSocIndex = PrelookupExtrapHinted(
        soc, plim.soc.values, plim.soc.maxIndex, &plimSocFraction, &memo.plimSoc);
    auto powerMapAt = [&](const double* map) {
      return Interp2dPrelooked(plimTempIndex, plimTempFraction, plimSocIndex, plimSocFraction,
                               map, plim.temp_C.maxIndex + 1);
    };
    const double mapChg_W = powerMapAt(plim.charge_W);
    // The two temperature factors share their breakpoints and input: one
    // prelookup serves both, and both cells keep the interval it found.
    double kTempFraction;
    const uint32_t kTempIndex = Prelookup1dCached(temp_C, k.temp_C.values, &work.idx_ktemp_dis,
                                                  k.temp_C.maxIndex, &kTempFraction);
    work.idx_ktemp_chg = kTempIndex;
    const double kTempDis =
        Lerp(k.temp_discharge[kTempIndex], k.temp_discharge[kTempIndex + 1], kTempFraction);
    const double kSocDis =
        Lookup1dCached(soc, k.soc_discharge.x.values, k.soc_discharge.factor,
                       &work.idx_ksoc_dis, k.soc_discharge.x.maxIndex);
    const double mapDis_W = powerMapAt(plim.discharge_W);
    const double maxDis_W = ((kTempDis * kSocDis) * mapDis_W) * n_series;
    const double kTempChg =
        Lerp(k.temp_charge[kTempIndex], k.temp_charge[kTempIndex + 1], kTempFraction);
    const double kSocChg = Lookup1dCached(soc, k.soc_charge.x.values, k.soc_charge.factor,
                                          &work.idx_ksoc_chg, k.soc_charge.x.maxIndex);
    const double maxChg_W = ((kTempChg * kSocChg) * (-mapChg_W)) * n_series;
    sig.batt_max_dis_pwr_kW = kKilowattsPerWatt * maxDis_W;
    sig.batt_max_chg_pwr_kW = kKilowattsPerWatt * maxChg_W;
  }

  // Coulombic efficiency applies while charging only.
  const EfficiencyMap& eff = p.efficiency;
  const uint32_t effMaxIndex[2] = {eff.temp_C.maxIndex, eff.soc.maxIndex};
  const double efficiency =
      current_A > 0.0
          ? 1.0
          : Lookup2dExtrapHinted(temp_C, soc, eff.temp_C.values, eff.soc.values, eff.charge,
                                 effMaxIndex, eff.temp_C.maxIndex + 1, &memo.effTemp,
                                 &memo.effSoc);
  sig.charge_rate_A = current_A >= 0.0 ? -current_A : -(current_A * efficiency);

  // Branch current and the impedance tables' operating point. SOC (and the
  // temperature, where a table depends on it) is prelooked once for all six
  // tables of this call.
  const ImpedanceTables& imp = p.impedance;
  const uint64_t currentBits = std::bit_cast<uint64_t>(current_A);
  const uint64_t nParallelBits = std::bit_cast<uint64_t>(n_parallel);
  if (!memo.branchValid || memo.currentBits != currentBits ||
      memo.nParallelBits != nParallelBits) {
    memo.branch_A = current_A / n_parallel;
    memo.discharge = AtCurrent(imp.current_A, ImpedancePoint{}, -memo.branch_A);
    memo.charge = AtCurrent(imp.current_A, ImpedancePoint{}, memo.branch_A);
    memo.currentBits = currentBits;
    memo.nParallelBits = nParallelBits;
    memo.branchValid = true;
  }
  const double branch_A = memo.branch_A;
  double socFraction;
  const uint32_t socIndex =
      PrelookupClipHinted(soc, imp.soc.values, imp.soc.maxIndex, &socFraction, &memo.impSoc);
  const ImpedancePoint atDischarge = AtSoc(memo.discharge, socIndex, socFraction);
  const ImpedancePoint atCharge = AtSoc(memo.charge, socIndex, socFraction);
  uint32_t impTempIndex = 0;
  double impTempFraction = 0.0;
  if (!kAllRepeat) {
    impTempIndex = PrelookupClipHinted(temp_C, imp.temp_C.values, imp.temp_C.maxIndex,
                                       &impTempFraction, &memo.impTemp);
  }
  auto read = [&](const ImpedanceGrid& grid, const ImpedancePoint& at) {
    return ReadImpedance<kAllRepeat>(imp, grid, at, impTempIndex, impTempFraction);
  };

  // Series resistance: both are reported; the one for the current's sign applies.
  sig.batt_rs_dis_ohm = read(imp.rs_dis_ohm, atDischarge) * n_series;
  sig.batt_rs_chg_ohm = n_series * read(imp.rs_chg_ohm, atCharge);
  const double rs_ohm = branch_A > 0.0 ? sig.batt_rs_dis_ohm : sig.batt_rs_chg_ohm;

  // Dynamic drop: both RC branch voltages plus the drop across Rs.
  const double v_dyn_V = (x.v_rc_st_V + x.v_rc_lt_V) + branch_A * rs_ohm;

  const OcvMaps& ocv = p.ocv;
  const uint32_t ocvMaxIndex[2] = {ocv.temp_C.maxIndex, ocv.soc.maxIndex};
  const double* ocvMap = branch_A < 0.0 ? ocv.charge_V : ocv.discharge_V;
  sig.batt_ocv_V = Lookup2dExtrapHinted(temp_C, soc, ocv.temp_C.values, ocv.soc.values, ocvMap,
                                        ocvMaxIndex, ocv.temp_C.maxIndex + 1, &memo.ocvTemp,
                                        &memo.ocvSoc) *
                   n_series;

  // Heat: charge lost to the efficiency while charging, plus the power
  // dissipated in Rs and the RC branches.
  const double charging = branch_A <= 0.0 ? 1.0 : 0.0;
  sig.batt_heat_W =
      ((((1.0 - efficiency) * charging) * (-branch_A)) * sig.batt_ocv_V) * n_parallel +
      current_A * v_dyn_V;

  sig.chem_pwr_kW = (sig.batt_ocv_V * sig.charge_rate_A) * kKilowattsPerWatt;
  sig.term_volts_V = (sig.batt_ocv_V - v_dyn_V) * in[kVoltsGain];

  // RC branches, C dv/dt = i - v/R with the cell's R and C scaled to the
  // pack. The tables are read at -|branch current|: the discharge tables for
  // zero or positive current, the charge tables otherwise.
  const bool discharging = branch_A >= 0.0;
  const ImpedancePoint& atRc = discharging ? atDischarge : atCharge;

  const double rlt_ohm = read(discharging ? imp.rlt_dis_ohm : imp.rlt_chg_ohm, atRc);
  const double ilt_A = x.v_rc_lt_V / (rlt_ohm * n_series);
  const double clt_F = read(discharging ? imp.clt_dis_F : imp.clt_chg_F, atRc);
  sig.rc_lt_dvdt = (branch_A - ilt_A) / (clt_F / n_series);

  const double rst_ohm = read(discharging ? imp.rst_dis_ohm : imp.rst_chg_ohm, atRc);
  const double ist_A = x.v_rc_st_V / (rst_ohm * n_series);
  const double cst_F = read(discharging ? imp.cst_dis_F : imp.cst_chg_F, atRc);
  sig.rc_st_dvdt = (branch_A - ist_A) / (cst_F / n_series);

  sig.dis_chem_pwr_kW = sig.chem_pwr_kW < 0.0 ? sig.chem_pwr_kW : 0.0;

  // Thermal model: lagged heat in, conduction to ambient out.
  const double thermalMass_JK =
      in[kThermalMassJK] > p.thermalMassFloor_JK ? in[kThermalMassJK] : p.thermalMassFloor_JK;
  sig.temp_dTdt =
      (x.heat_lag_W - (sig.batt_temp_C - in[kAmbientTempC]) * in[kHeatCondWK]) / thermalMass_JK;
}

// Kept apart so that the compiler builds each on its own; both take the
// arguments of BatteryOutputs in its order, so that it just jumps to one.
[[gnu::noipa]] void BuiltInOutputs(const BatteryParameters& /*builtIn*/, BatterySignals& sig,
                                   BatteryStates& x, BatteryWork& work, bool majorStep,
                                   bool limitsObserved) {
  OutputsWith<true>(kBuiltInBatteryParameters, sig, x, work, majorStep, limitsObserved);
}

[[gnu::noipa]] void LoadedSetOutputs(const BatteryParameters& p, BatterySignals& sig,
                                     BatteryStates& x, BatteryWork& work, bool majorStep,
                                     bool limitsObserved) {
  if (p.impedance.allLayersRepeat) {
    OutputsWith<true>(p, sig, x, work, majorStep, limitsObserved);
  } else {
    OutputsWith<false>(p, sig, x, work, majorStep, limitsObserved);
  }
}

}  // namespace

const BatteryParameters& BuiltInBatteryParameters() { return kBuiltInBatteryParameters; }

void BatteryOutputs(const BatteryParameters& p, BatterySignals& sig, BatteryStates& x,
                    BatteryWork& work, bool majorStep, bool limitsObserved) {
  if (&p == &kBuiltInBatteryParameters) {
    BuiltInOutputs(p, sig, x, work, majorStep, limitsObserved);
  } else {
    LoadedSetOutputs(p, sig, x, work, majorStep, limitsObserved);
  }
}

}  // namespace kivra::internal