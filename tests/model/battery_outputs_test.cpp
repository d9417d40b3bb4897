#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "battery_fixture.h"
#include "model/battery_constants.h"
#include "model/battery_tables.h"
#include "model/lookup_routines.h"

namespace kivra::internal {
namespace {

using test::Battery;
using test::HostInputs;
using test::MatchesDigits;
using test::WorkedInputs;

struct Expected {
  const char* signal;
  double BatterySignals::*field;
  const char* digits;
};

#define SIGNAL(name) #name, &BatterySignals::name

struct WorkedStep {
  const char* name;
  double current1_A;
  std::vector<Expected> expected;
  const char* vdyn_digits;
};

const WorkedStep kWorkedSteps[] = {
    {"discharging_20A",
     20,
     {{SIGNAL(ees_SOC), "0.5"},
      {SIGNAL(batt_ocv_V), "26.36"},
      {SIGNAL(batt_rs_dis_ohm), "0.00472"},
      {SIGNAL(term_volts_V), "26.2656"},
      {SIGNAL(batt_heat_W), "1.888"},
      {SIGNAL(chem_pwr_kW), "-0.5272"},
      {SIGNAL(charge_rate_A), "-20"},
      {SIGNAL(rc_st_dvdt), "0.3036725398"},
      {SIGNAL(rc_lt_dvdt), "0.1105102118"},
      {SIGNAL(temp_dTdt), "0"},
      {SIGNAL(batt_max_dis_pwr_kW), "8.4032896"},
      {SIGNAL(batt_max_chg_pwr_kW), "-9.8098004"},
      {SIGNAL(batt_volts_V), "25.6"},
      {SIGNAL(dis_chem_pwr_kW), "-0.5272"}},
     "0.0944"},
    {"charging_30A",
     -30,
     {{SIGNAL(charge_rate_A), "29.7"},
      {SIGNAL(batt_ocv_V), "26.408"},
      {SIGNAL(batt_rs_chg_ohm), "0.004729142857"},
      {SIGNAL(term_volts_V), "26.54987429"},
      {SIGNAL(batt_heat_W), "12.17862857"},
      {SIGNAL(chem_pwr_kW), "0.7843176"},
      {SIGNAL(dis_chem_pwr_kW), "0"},
      {SIGNAL(batt_max_dis_pwr_kW), "8.4032896"},
      {SIGNAL(batt_max_chg_pwr_kW), "-9.8098004"},
      {SIGNAL(batt_volts_V), "25.6"}},
     nullptr},
};

class WorkedFirstStep : public testing::TestWithParam<WorkedStep> {};

TEST_P(WorkedFirstStep, MatchesEveryGivenDigit) {
  const WorkedStep& step = GetParam();
  HostInputs in = WorkedInputs();
  in[kCurrent1A] = step.current1_A;
  Battery b(in);
  b.Evaluate();
  for (const Expected& e : step.expected) {
    EXPECT_TRUE(MatchesDigits(e.digits, b.sig.*e.field)) << e.signal;
  }
  if (step.vdyn_digits != nullptr) {
    EXPECT_TRUE(MatchesDigits(step.vdyn_digits, b.sig.batt_ocv_V - b.sig.term_volts_V)) << "Vdyn";
  }
  // The first call loads both states from the host inputs.
  EXPECT_EQ(b.x.temp_state, 25.0);
  EXPECT_EQ(b.x.charge_As, 0.5 * (3600 * 4.4));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkedFirstStep, testing::ValuesIn(kWorkedSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatteryOutputs, PowerLimitsDoNotDependOnTheCurrent) {
  Battery dis(WorkedInputs());
  HostInputs in = WorkedInputs();
  in[kCurrent1A] = -30;
  Battery chg(in);
  dis.Evaluate();
  chg.Evaluate();
  EXPECT_EQ(dis.sig.batt_max_dis_pwr_kW, chg.sig.batt_max_dis_pwr_kW);
  EXPECT_EQ(dis.sig.batt_max_chg_pwr_kW, chg.sig.batt_max_chg_pwr_kW);
}

// Capacity and initial charge: Qcap = 3600 x capacity is formed first, and
// the counter is cut to its fixed limit.
TEST(BatteryOutputs, InitialChargeIsCutToTheCounterLimit) {
  HostInputs in = WorkedInputs();
  in[kCapacityAh] = 10;
  in[kSocInit] = 0.9;
  Battery b(in);
  b.Evaluate();
  EXPECT_EQ(b.sig.init_charge_As, 32400.0);
  EXPECT_EQ(b.x.charge_As, charge_limit_As);
  EXPECT_EQ(b.sig.ees_SOC, 0.44000000000000006);
  EXPECT_EQ(b.sig.BATT_capacity_Ah, 10.0);
}

TEST(BatteryOutputs, InitialChargeMultipliesSocByCapacityInAs) {
  // For these inputs the two groupings of soc x 3600 x capacity differ.
  const double soc = 0.1;
  const double capacity = 2.3;
  ASSERT_NE(soc * (3600.0 * capacity), (soc * 3600.0) * capacity);
  HostInputs in = WorkedInputs();
  in[kCapacityAh] = capacity;
  in[kSocInit] = soc;
  Battery b(in);
  b.Evaluate();
  EXPECT_EQ(b.sig.init_charge_As, soc * (3600.0 * capacity));
}

TEST(BatteryOutputs, SpareInputsChangeNothing) {
  Battery reference(WorkedInputs());
  reference.Evaluate();
  for (double spare : {-1e300, 7.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    HostInputs in = WorkedInputs();
    in[kSpareIn6] = spare;
    in[kSpareIn7] = -spare;
    Battery b(in);
    b.Evaluate();
    b.sig.host_in[kSpareIn6] = 0;
    b.sig.host_in[kSpareIn7] = 0;
    EXPECT_EQ(std::memcmp(&b.sig, &reference.sig, sizeof b.sig), 0) << spare;
    EXPECT_EQ(std::memcmp(&b.x, &reference.x, sizeof b.x), 0) << spare;
    EXPECT_EQ(std::memcmp(b.dx, reference.dx, sizeof b.dx), 0) << spare;
  }
}

// At zero current the RC branches discharge through their own resistors
// (tables read at the clipped end -5 A, discharge side): dv/dt = -v / (R C)
// per cell, whatever the pack size, and no heat is made.
TEST(BatteryOutputs, ZeroCurrentRelaxesTheRcBranches) {
  HostInputs in = WorkedInputs();
  in[kCurrent1A] = 0;
  Battery b(in);
  b.x.v_rc_lt_V = 0.02;
  b.x.v_rc_st_V = 0.01;
  b.Evaluate();
  // SOC 0.5, -5 A column of the discharge grids.
  const double tau_lt = (440 / 1400000.0) * 1363.64;
  const double tau_st = (620 / 1400000.0) * 596.77;
  EXPECT_NEAR(b.sig.rc_lt_dvdt, -0.02 / tau_lt, 1e-12 * (0.02 / tau_lt));
  EXPECT_NEAR(b.sig.rc_st_dvdt, -0.01 / tau_st, 1e-12 * (0.01 / tau_st));
  EXPECT_EQ(b.sig.batt_heat_W, 0.0);
  EXPECT_EQ(b.sig.charge_rate_A, 0.0);
  // Rs carries no current; the open-circuit voltage is the discharge one.
  EXPECT_EQ(b.sig.term_volts_V, b.sig.batt_ocv_V - (0.01 + 0.02));
  EXPECT_TRUE(MatchesDigits("26.36", b.sig.batt_ocv_V));
}

// The series resistances the model reports equal the full three-input
// interpolation at the same point, at any temperature.
TEST(BatteryOutputs, SeriesResistanceEqualsTheThreeInputLookup) {
  using T = BatteryTables;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double temp_C : {-40.0, 10.0, 27.3, 45.0, 90.0, nan, inf}) {
    for (double current_A : {-250.0, -60.0, -5.0, 0.0, 3.0, 77.0, nan}) {
      for (double soc_init : {0.1, 0.33, 0.7000000000000001, 0.95}) {
        HostInputs in = WorkedInputs();
        in[kTempInitC] = temp_C;
        in[kCurrent1A] = current_A;
        in[kSocInit] = soc_init;
        Battery b(in);
        b.Evaluate();
        uint32_t index[3];
        double fraction[3];
        index[1] = PrelookupClip(b.sig.ees_SOC, T::imp_soc_bp, 10, &fraction[1]);
        index[2] = PrelookupClip(temp_C, T::imp_temp_bp, 1, &fraction[2]);
        index[0] = PrelookupClip(-current_A, T::imp_current_bp, 5, &fraction[0]);
        const double rsDis =
            Interp3dPrelooked(index, fraction, T::rs_dis_ohm.data(), T::imp_strides);
        index[0] = PrelookupClip(current_A, T::imp_current_bp, 5, &fraction[0]);
        const double rsChg =
            Interp3dPrelooked(index, fraction, T::rs_chg_ohm.data(), T::imp_strides);
        EXPECT_EQ(b.sig.batt_rs_dis_ohm, rsDis * 8)
            << temp_C << " " << current_A << " " << soc_init;
        EXPECT_EQ(b.sig.batt_rs_chg_ohm, 8 * rsChg)
            << temp_C << " " << current_A << " " << soc_init;
      }
    }
  }
}

// SOC and temperature edges of the power limits, through the whole output
// routine.
struct LimitCase {
  const char* name;
  double soc_init;
  double temp_C;
  bool disZero;
  bool chgZero;
};

const LimitCase kLimitCases[] = {
    {"soc_at_discharge_cutoff", 0.25, 25, true, false},
    {"soc_below_discharge_cutoff", 0.1, 25, true, false},
    {"soc_at_charge_cutoff", 0.99, 25, false, true},
    {"soc_full", 1.0, 25, false, true},
    {"mid_range", 0.5, 25, false, false},
};

class PowerLimitEdges : public testing::TestWithParam<LimitCase> {};

TEST_P(PowerLimitEdges, FactorsCutThePowerLimits) {
  const LimitCase& c = GetParam();
  HostInputs in = WorkedInputs();
  in[kSocInit] = c.soc_init;
  in[kTempInitC] = c.temp_C;
  in[kCapacityAh] = 4.4;
  Battery b(in);
  b.Evaluate();
  EXPECT_EQ(b.sig.batt_max_dis_pwr_kW == 0.0, c.disZero) << b.sig.batt_max_dis_pwr_kW;
  EXPECT_EQ(b.sig.batt_max_chg_pwr_kW == 0.0, c.chgZero) << b.sig.batt_max_chg_pwr_kW;
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerLimitEdges, testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Between 50 and 55 degC the temperature factors ramp down; from 55 up they
// hold at the fraction-1 end of the curve, so the charge limit at 55 and 60
// differs only through the power map.
TEST(BatteryOutputs, HotPackUsesTheEndOfTheFactorCurves) {
  auto chargeLimitAt = [](double temp_C) {
    HostInputs in = WorkedInputs();
    in[kTempInitC] = temp_C;
    in[kNSeries] = 1;
    Battery b(in);
    b.Evaluate();
    return b.sig.batt_max_chg_pwr_kW;
  };
  using T = BatteryTables;
  // SOC 0.5 row of the charge map: 1293 W at 50 degC, 1286 W at 60 degC.
  const double map55 = 1289.5;
  EXPECT_EQ(chargeLimitAt(55), 0.001 * ((0.026999999999999913 * 1.0) * (-map55)));
  EXPECT_EQ(chargeLimitAt(60), 0.001 * ((0.026999999999999913 * 1.0) * (-1286.0)));
  EXPECT_EQ(chargeLimitAt(50), 0.001 * ((T::plim_ktemp_chg[8] * 1.0) * (-1293.0)));
  const double ramp = chargeLimitAt(52.5);
  EXPECT_LT(chargeLimitAt(50), ramp);
  EXPECT_LT(ramp, chargeLimitAt(55));
}

// Divisors that see zero and other non-finite inputs follow IEEE rules and
// stay inside the tables.
TEST(BatteryOutputs, NonFiniteInputsPropagateWithoutLeavingTheTables) {
  {
    HostInputs in = WorkedInputs();
    in[kCapacityAh] = 0;
    Battery b(in);
    b.Evaluate();
    EXPECT_TRUE(std::isnan(b.sig.ees_SOC));  // 0 / 0
    EXPECT_TRUE(std::isnan(b.sig.batt_ocv_V));
    // A NaN SOC reads the impedance tables at their upper SOC end, as a SOC
    // beyond the last breakpoint does.
    HostInputs full = WorkedInputs();
    full[kSocInit] = 0.9;
    Battery beyond(full);
    beyond.Evaluate();
    ASSERT_GT(beyond.sig.ees_SOC, BatteryTables::imp_soc_bp[10]);
    EXPECT_EQ(b.sig.batt_rs_chg_ohm, beyond.sig.batt_rs_chg_ohm);
    EXPECT_EQ(b.sig.batt_rs_dis_ohm, beyond.sig.batt_rs_dis_ohm);
  }
  {
    HostInputs in = WorkedInputs();
    in[kNParallel] = 0;  // branch current +inf: clipped table reads, NaN heat
    Battery b(in);
    b.Evaluate();
    EXPECT_TRUE(std::isinf(b.sig.term_volts_V));
    EXPECT_TRUE(std::isnan(b.sig.batt_heat_W));
    EXPECT_TRUE(MatchesDigits("26.36", b.sig.batt_ocv_V));
  }
  {
    HostInputs in = WorkedInputs();
    in[kThermalMassJK] = 0;
    in[kTempInitC] = 30;
    Battery b(in);
    b.Evaluate();
    EXPECT_EQ(b.sig.temp_dTdt, -5.0 / std::ldexp(1.0, -52));
  }
  {
    HostInputs in = WorkedInputs();
    in[kTempInitC] = std::numeric_limits<double>::quiet_NaN();
    Battery b(in);
    b.Evaluate();
    EXPECT_TRUE(std::isnan(b.sig.batt_max_dis_pwr_kW));
    EXPECT_TRUE(std::isnan(b.sig.temp_dTdt));
    EXPECT_EQ(b.work.idx_ktemp_dis, 8u);  // upper end of the factor curve
  }
}

}  // namespace
}  // namespace kivra::internal