// The battery's output routine: every signal from the host inputs, the states
// and the work memory, in circuit order: current, charge counter, power
// limits, efficiency, series resistance, open-circuit voltage, heat, terminal
// voltage, RC branches, thermal model.
#include <bit>
#include <cstdint>

#include "model/battery_constants.h"
#include "model/battery_model.h"
#include "model/battery_tables.h"
#include "model/lookup_routines.h"

namespace kivra {

namespace {

using Tables = BatteryTables;

// The temperature layers of every impedance table are identical and their
// entries finite and positive (both checked where the tables are defined).
// Interpolating across temperature therefore returns the first layer's value
// exactly, (v - v) * f + v = v for any fraction f in [0, 1], so only that
// layer is read and the temperature never needs to be prelooked.
double ReadImpedance(const ImpedanceTable& table, const ImpedancePoint& at) {
  return Interp2dPrelooked(at.currentIndex, at.currentFraction, at.socIndex, at.socFraction,
                           table.data(), Tables::imp_strides[1]);
}

// Sets the current coordinate of an operating point.
ImpedancePoint AtCurrent(ImpedancePoint at, double current_A) {
  at.currentIndex = PrelookupClip(current_A, Tables::imp_current_bp, Tables::imp_current_max_index,
                                  &at.currentFraction);
  return at;
}

// Sets the SOC coordinate of an operating point.
ImpedancePoint AtSoc(ImpedancePoint at, uint32_t socIndex, double socFraction) {
  at.socIndex = socIndex;
  at.socFraction = socFraction;
  return at;
}


}  // namespace

void BatteryOutputs(BatterySignals& sig, BatteryStates& x, BatteryWork& work, bool majorStep) {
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
  if (x.charge_As >= charge_limit_As) {
    x.charge_As = charge_limit_As;
  } else if (x.charge_As <= 0.0) {
    x.charge_As = 0.0;
  }
  sig.ees_SOC = x.charge_As / capacity_As;

  const double temp_C = sig.batt_temp_C;
  const double soc = sig.ees_SOC;
  const double current_A = sig.batt_current_A;

  // Power limits per series element (W), scaled to the pack. Both maps share
  // their breakpoints, so the operating point is found once.
  double plimTempFraction;
  double plimSocFraction;
  const uint32_t plimTempIndex =
      PrelookupExtrapHinted(temp_C, Tables::plim_temp_bp, Tables::plim_max_index[0],
                            &plimTempFraction, &memo.plimTemp);
  const uint32_t plimSocIndex =
      PrelookupExtrapHinted(soc, Tables::plim_soc_bp, Tables::plim_max_index[1],
                            &plimSocFraction, &memo.plimSoc);
  auto powerMapAt = [&](const double* map) {
    return Interp2dPrelooked(plimTempIndex, plimTempFraction, plimSocIndex, plimSocFraction, map,
                             Tables::plim_stride);
  };
  const double mapChg_W = powerMapAt(Tables::plim_chg_W);
  // The two temperature factors share their breakpoints and input: one
  // prelookup serves both, and both cells keep the interval it found.
  double kTempFraction;
  const uint32_t kTempIndex =
      Prelookup1dCached(temp_C, Tables::plim_ktemp_bp, &work.idx_ktemp_dis,
                        Tables::plim_ktemp_max_index, &kTempFraction);
  work.idx_ktemp_chg = kTempIndex;
  const double kTempDis = Lerp(Tables::plim_ktemp_dis[kTempIndex],
                               Tables::plim_ktemp_dis[kTempIndex + 1], kTempFraction);
  const double kSocDis = Lookup1dCached(soc, Tables::plim_ksoc_dis_bp, Tables::plim_ksoc_dis,
                                        &work.idx_ksoc_dis, Tables::plim_ksoc_max_index);
  const double mapDis_W = powerMapAt(Tables::plim_dis_W);
  const double maxDis_W = ((kTempDis * kSocDis) * mapDis_W) * n_series;
  const double kTempChg = Lerp(Tables::plim_ktemp_chg[kTempIndex],
                               Tables::plim_ktemp_chg[kTempIndex + 1], kTempFraction);
  const double kSocChg = Lookup1dCached(soc, Tables::plim_ksoc_chg_bp, Tables::plim_ksoc_chg,
                                        &work.idx_ksoc_chg, Tables::plim_ksoc_max_index);
  const double maxChg_W = ((kTempChg * kSocChg) * (-mapChg_W)) * n_series;

  // Coulombic efficiency applies while charging only.
  const double efficiency =
      current_A > 0.0
          ? 1.0
          : Lookup2dExtrapHinted(temp_C, soc, Tables::eff_temp_bp, Tables::eff_soc_bp,
                                 Tables::eff_chg, Tables::eff_max_index, Tables::eff_stride,
                                 &memo.effTemp, &memo.effSoc);
  sig.charge_rate_A = current_A >= 0.0 ? -current_A : -(current_A * efficiency);

  // Branch current and the impedance tables' operating point. SOC is
  // prelooked once for all six tables of this call.
  const uint64_t currentBits = std::bit_cast<uint64_t>(current_A);
  const uint64_t nParallelBits = std::bit_cast<uint64_t>(n_parallel);
  if (!memo.branchValid || memo.currentBits != currentBits ||
      memo.nParallelBits != nParallelBits) {
    memo.branch_A = current_A / n_parallel;
    memo.discharge = AtCurrent(ImpedancePoint{}, -memo.branch_A);
    memo.charge = AtCurrent(ImpedancePoint{}, memo.branch_A);
    memo.currentBits = currentBits;
    memo.nParallelBits = nParallelBits;
    memo.branchValid = true;
  }
  const double branch_A = memo.branch_A;
  double socFraction;
  const uint32_t socIndex = PrelookupClipHinted(soc, Tables::imp_soc_bp,
                                                Tables::imp_soc_max_index, &socFraction,
                                                &memo.impSoc);
  const ImpedancePoint atDischarge = AtSoc(memo.discharge, socIndex, socFraction);
  const ImpedancePoint atCharge = AtSoc(memo.charge, socIndex, socFraction);

  // Series resistance: both are reported; the one for the current's sign applies.
  sig.batt_rs_dis_ohm = ReadImpedance(Tables::rs_dis_ohm, atDischarge) * n_series;
  sig.batt_rs_chg_ohm = n_series * ReadImpedance(Tables::rs_chg_ohm, atCharge);
  const double rs_ohm = branch_A > 0.0 ? sig.batt_rs_dis_ohm : sig.batt_rs_chg_ohm;

  // Dynamic drop: both RC branch voltages plus the drop across Rs.
  const double v_dyn_V = (x.v_rc_st_V + x.v_rc_lt_V) + branch_A * rs_ohm;

  const double* ocvMap = branch_A < 0.0 ? Tables::ocv_chg_V : Tables::ocv_dis_V;
  sig.batt_ocv_V = Lookup2dExtrapHinted(temp_C, soc, Tables::ocv_temp_bp, Tables::ocv_soc_bp,
                                        ocvMap, Tables::ocv_max_index, Tables::ocv_stride,
                                        &memo.ocvTemp, &memo.ocvSoc) *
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

  const double rlt_ohm =
      ReadImpedance(discharging ? Tables::rlt_dis_ohm : Tables::rlt_chg_ohm, atRc);
  const double ilt_A = x.v_rc_lt_V / (rlt_ohm * n_series);
  const double clt_F = ReadImpedance(discharging ? Tables::clt_dis_F : Tables::clt_chg_F, atRc);
  sig.rc_lt_dvdt = (branch_A - ilt_A) / (clt_F / n_series);

  const double rst_ohm =
      ReadImpedance(discharging ? Tables::rst_dis_ohm : Tables::rst_chg_ohm, atRc);
  const double ist_A = x.v_rc_st_V / (rst_ohm * n_series);
  const double cst_F = ReadImpedance(discharging ? Tables::cst_dis_F : Tables::cst_chg_F, atRc);
  sig.rc_st_dvdt = (branch_A - ist_A) / (cst_F / n_series);

  sig.dis_chem_pwr_kW = sig.chem_pwr_kW < 0.0 ? sig.chem_pwr_kW : 0.0;

  // Thermal model: lagged heat in, conduction to ambient out.
  const double thermalMass_JK =
      in[kThermalMassJK] > kThermalMassFloor_JK ? in[kThermalMassJK] : kThermalMassFloor_JK;
  sig.temp_dTdt =
      (x.heat_lag_W - (sig.batt_temp_C - in[kAmbientTempC]) * in[kHeatCondWK]) / thermalMass_JK;

  sig.batt_max_dis_pwr_kW = kKilowattsPerWatt * maxDis_W;
  sig.batt_max_chg_pwr_kW = kKilowattsPerWatt * maxChg_W;
}

}  // namespace kivra
