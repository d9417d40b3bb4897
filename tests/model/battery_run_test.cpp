// The battery driven through the exported entry points, step by step, as a
// co-simulation host drives it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "battery_fixture.h"
#include "interface/kivra_battery.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

using test::Battery;
using test::HostInputs;
using test::WorkedInputs;

using HostOutputs = std::array<double, kOutputCount>;

enum HostOutput {
  kOutCurrent = 0,
  kOutVolts = 1,
  kOutOcv = 2,
  kOutSoc = 3,
  kOutMaxDis = 4,
  kOutMaxChg = 5,
  kOutTemp = 6,
  kOutCapacity = 7,
  kOutRsDis = 8,
  kOutRsChg = 9,
  kOutNSeries = 10,
  kOutPassthru = 11,
  kOutHeat = 12,
};

constexpr double kStep = 0.001;

// One run from initialize to terminate, in a scratch working directory.
class HostRun {
 public:
  HostRun() { EXPECT_EQ(gt_sim_initialize(), 0); }
  ~HostRun() { EXPECT_EQ(gt_sim_terminate(), 0); }
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  HostOutputs Advance(const HostInputs& in) {
    HostOutputs out{};
    double stepSize = 0;
    EXPECT_EQ(gt_sim_advance(in.data(), kInputCount, out.data(), kOutputCount, &stepSize),
              0);
    EXPECT_EQ(stepSize, kStep);
    return out;
  }

 private:
  test::ScopedTempDir dir_;
};

// The first two steps as the host sees them equal the model's own first
// evaluation: host output 1 shows the held 25.6 V first, then the first
// step's terminal voltage.
TEST(BatteryRun, FirstStepsMatchTheModelEvaluatedDirectly) {
  HostInputs in = WorkedInputs();
  Battery direct(in);
  direct.Evaluate();
  const BatterySignals& s = direct.sig;

  HostRun run;
  const HostOutputs first = run.Advance(in);
  const HostOutputs second = run.Advance(in);

  EXPECT_EQ(first[kOutVolts], 25.6);
  EXPECT_EQ(second[kOutVolts], s.term_volts_V);
  const double expected[kOutputCount] = {s.batt_current_A,
                                             25.6,
                                             s.batt_ocv_V,
                                             s.ees_SOC,
                                             s.batt_max_dis_pwr_kW,
                                             s.batt_max_chg_pwr_kW,
                                             s.batt_temp_C,
                                             s.BATT_capacity_Ah,
                                             s.batt_rs_dis_ohm,
                                             s.batt_rs_chg_ohm,
                                             8.0,
                                             4.25,
                                             s.batt_heat_W};
  for (int k = 0; k < kOutputCount; ++k) EXPECT_EQ(first[k], expected[k]) << "output " << k;
}

// At zero current no heat is made and the pack relaxes to ambient with the
// time constant thermal mass / conductance (here 10 s).
TEST(BatteryRun, IdlePackCoolsWithTheThermalTimeConstant) {
  HostInputs in = WorkedInputs();
  in[kCurrent1A] = 0;
  in[kTempInitC] = 35;
  in[kAmbientTempC] = 25;
  in[kThermalMassJK] = 1000;
  in[kHeatCondWK] = 100;
  HostRun run;
  for (int k = 0; k <= 10000; ++k) {
    const HostOutputs out = run.Advance(in);  // values at t = k h
    ASSERT_EQ(out[kOutHeat], 0.0) << k;
    if (k == 1000 || k == 10000) {
      const double t = k * kStep;
      EXPECT_NEAR(out[kOutTemp], 25 + 10 * std::exp(-t / 10), 1e-10) << t;
    }
  }
}

// With no conduction to ambient the temperature integrates the lagged heat:
// m dT/dt = lag, lag' = heat - lag with a 1 s time constant. The lag is
// rebuilt from the heat the host sees, with the exact solution for heat
// varying linearly within each step, and compared with the slope of the
// temperature.
TEST(BatteryRun, TemperatureFollowsTheHeatThroughAOneSecondLag) {
  HostInputs in = WorkedInputs();
  in[kHeatCondWK] = 0;
  in[kThermalMassJK] = 10;
  const int steps = 4001;
  std::vector<double> heat(steps);
  std::vector<double> temp(steps);
  {
    HostRun run;
    for (int k = 0; k < steps; ++k) {
      const HostOutputs out = run.Advance(in);
      heat[k] = out[kOutHeat];
      temp[k] = out[kOutTemp];
    }
  }
  ASSERT_GT(heat[0], 1.0);
  const double decay = std::exp(-kStep);
  const double ramp = (kStep - (1 - decay)) / kStep;
  double lag = 0;
  for (int k = 1; k < steps - 1; ++k) {
    lag = lag * decay + heat[k - 1] * (1 - decay) + (heat[k] - heat[k - 1]) * ramp;
    if (k % 500 == 0) {
      const double slopeLag = 10 * (temp[k + 1] - temp[k - 1]) / (2 * kStep);
      EXPECT_NEAR(slopeLag, lag, 1e-6 * lag) << "t=" << k * kStep;
    }
  }
  // After 4 s the lag has nearly caught up with the heat.
  EXPECT_NEAR(lag / heat[steps - 2], 1.0, 0.05);
}

// The counter stops exactly at its limits under the integrator and leaves
// them as soon as the current drives it inward.
TEST(BatteryRun, ChargeCounterStopsAtBothLimits) {
  {
    HostInputs in = WorkedInputs();
    in[kCapacityAh] = 0.01;  // 36 A s, half full: empty after 0.9 s at 20 A
    HostRun run;
    HostOutputs out{};
    for (int k = 0; k < 2000; ++k) {
      out = run.Advance(in);
      ASSERT_GE(out[kOutSoc], 0.0) << k;
    }
    EXPECT_EQ(out[kOutSoc], 0.0);
    in[kCurrent1A] = -20;
    for (int k = 0; k <= 1000; ++k) out = run.Advance(in);
    // Charging from empty at 20 A with 99 % efficiency for 1 s.
    EXPECT_NEAR(out[kOutSoc], 20 * 0.99 / 36, 1e-3);
  }
  {
    HostInputs in = WorkedInputs();
    in[kSocInit] = 1;
    in[kCurrent1A] = -30;
    HostRun run;
    HostOutputs out{};
    for (int k = 0; k < 1000; ++k) {
      out = run.Advance(in);
      ASSERT_EQ(out[kOutSoc], 1.0) << k;
    }
    in[kCurrent1A] = 20;
    for (int k = 0; k <= 1000; ++k) out = run.Advance(in);
    const double capacity_As = 3600 * 4.4;
    EXPECT_NEAR(out[kOutSoc], (capacity_As - 20) / capacity_As, 1e-9);
  }
}

// A dynamic profile (current reversing every second) stays finite and in
// range, and a second run after re-initialization repeats it bit for bit.
TEST(BatteryRun, DynamicProfileIsRepeatable) {
  auto profile = [] {
    std::vector<HostOutputs> outs;
    HostRun run;
    HostInputs in = WorkedInputs();
    for (int k = 0; k < 6000; ++k) {
      in[kCurrent1A] = (k / 1000) % 2 == 0 ? 40.0 : -35.0;
      outs.push_back(run.Advance(in));
    }
    return outs;
  };
  const std::vector<HostOutputs> first = profile();
  const std::vector<HostOutputs> second = profile();
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); ++k) {
    for (double v : first[k]) ASSERT_TRUE(std::isfinite(v)) << k;
    ASSERT_GT(first[k][kOutSoc], 0.4);
    ASSERT_LT(first[k][kOutSoc], 0.6);
    ASSERT_EQ(std::memcmp(first[k].data(), second[k].data(), sizeof(HostOutputs)), 0) << k;
  }
}

}  // namespace
}  // namespace kivra::internal