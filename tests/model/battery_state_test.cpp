// Start values, the discrete update, and the derivatives with the limits of
// the charge counter.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "battery_fixture.h"
#include "model/battery_constants.h"

namespace kivra::internal {
namespace {

using test::Battery;
using test::HostInputs;
using test::WorkedInputs;

TEST(BatteryStart, SetsStartValuesAndClearsFirstInit) {
  const double nines[kStateCount] = {9, 9, 9, 9, 9, 9, 9};
  BatteryStates x;
  std::memcpy(&x, nines, sizeof x);
  BatteryWork work{};
  uint8_t firstInit = 1;
  BatteryStart(x, work, firstInit);
  const BatteryStates zero{};
  EXPECT_EQ(std::memcmp(&x, &zero, sizeof x), 0);
  EXPECT_EQ(work.volts_memory, 25.6);
  EXPECT_EQ(work.temp_ic_pending, 1);
  EXPECT_EQ(work.charge_ic_pending, 1);
  EXPECT_EQ(firstInit, 0);

  // A later start leaves temperature and charge alone.
  x.temp_state = 3;
  x.charge_As = 4;
  x.heat_lag_W = 5;
  BatteryStart(x, work, firstInit);
  EXPECT_EQ(x.temp_state, 3);
  EXPECT_EQ(x.charge_As, 4);
  EXPECT_EQ(x.heat_lag_W, 0);
}

TEST(BatteryDiscreteUpdate, HoldsTheMajorStepVoltageAndEndsInitialLoading) {
  Battery b(WorkedInputs());
  b.x.temp_state = -7;  // whatever it held: the first call loads temp_init_C
  b.Evaluate();
  EXPECT_EQ(b.sig.batt_temp_C, 25.0);
  EXPECT_EQ(b.sig.batt_volts_V, 25.6);
  const double firstTerminal = b.sig.term_volts_V;

  BatteryDiscreteUpdate(b.sig, b.work, true);
  EXPECT_EQ(b.work.volts_memory, firstTerminal);
  EXPECT_EQ(b.work.temp_ic_pending, 0);
  EXPECT_EQ(b.work.charge_ic_pending, 0);

  // From now on the states belong to the integrator, and a minor step keeps
  // the held voltage.
  b.x.temp_state = 30;
  b.x.charge_As = 1000;
  b.Evaluate(false);
  EXPECT_EQ(b.sig.batt_temp_C, 30.0);
  EXPECT_EQ(b.x.charge_As, 1000.0);
  EXPECT_EQ(b.sig.batt_volts_V, 25.6);
  b.Evaluate(true);
  EXPECT_EQ(b.sig.batt_volts_V, firstTerminal);

  BatteryDiscreteUpdate(b.sig, b.work, false);
  EXPECT_EQ(b.work.volts_memory, firstTerminal);
}

// The derivative vector carries each state's own rate.
TEST(BatteryDerivatives, MapsSignalsToStatesInStateOrder) {
  BatterySignals sig{};
  sig.temp_dTdt = 1;
  sig.charge_rate_A = 2;
  sig.rc_st_dvdt = 3;
  sig.rc_lt_dvdt = 4;
  sig.chem_pwr_kW = 5;
  sig.dis_chem_pwr_kW = 6;
  sig.batt_heat_W = 10;
  BatteryStates x{};
  x.charge_As = 100;
  x.heat_lag_W = 3;
  double dx[kStateCount];
  BatteryDerivatives(BuiltInBatteryParameters(), sig, x, dx);
  const double expected[kStateCount] = {1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < kStateCount; ++i) EXPECT_EQ(dx[i], expected[i]) << "state " << i;
}

// The counter at and between its limits, with currents of both signs,
// through the output routine (clamp, efficiency) and the derivative rule.
struct CounterCase {
  const char* name;
  double capacity_Ah;
  double soc_init;
  double current_A;
  double expectedRate;
  double expectedSoc;
};

const CounterCase kCounterCases[] = {
    {"empty_discharging_holds", 4.4, 0.0, 20, 0.0, 0.0},
    {"empty_charging_rises_with_efficiency", 4.4, 0.0, -30, 29.7, 0.0},
    {"below_empty_is_clamped_and_holds", 4.4, -0.5, 20, 0.0, 0.0},
    {"full_charging_holds", 4.4, 1.0, -30, 0.0, 1.0},
    {"full_discharging_falls", 4.4, 1.0, 20, -20.0, 1.0},
    {"beyond_full_is_clamped_and_holds", 10, 0.9, -30, 0.0, 0.44000000000000006},
    {"between_limits_discharging", 4.4, 0.5, 20, -20.0, 0.5},
    {"between_limits_idle", 4.4, 0.5, 0, -0.0, 0.5},
};

class ChargeCounter : public testing::TestWithParam<CounterCase> {};

TEST_P(ChargeCounter, LimitRule) {
  const CounterCase& c = GetParam();
  HostInputs in = WorkedInputs();
  in[kCapacityAh] = c.capacity_Ah;
  in[kSocInit] = c.soc_init;
  in[kCurrent1A] = c.current_A;
  Battery b(in);
  b.Evaluate();
  EXPECT_EQ(b.dx[1], c.expectedRate);
  EXPECT_EQ(b.sig.ees_SOC, c.expectedSoc);
  EXPECT_GE(b.x.charge_As, 0.0);
  EXPECT_LE(b.x.charge_As, charge_limit_As);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChargeCounter, testing::ValuesIn(kCounterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChargeCounter, NotANumberChargeIsLeftToTheRate) {
  BatterySignals sig{};
  sig.charge_rate_A = -3;
  BatteryStates x{};
  x.charge_As = std::numeric_limits<double>::quiet_NaN();
  double dx[kStateCount];
  BatteryDerivatives(BuiltInBatteryParameters(), sig, x, dx);
  EXPECT_EQ(dx[1], -3.0);
}

}  // namespace
}  // namespace kivra::internal