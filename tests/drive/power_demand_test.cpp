// Power demand played through the real model: the power the model reports
// delivering (its next terminal voltage times the current) is the demand,
// within the limits when they are kept.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drive/cycle_driver.h"
#include "interface/kivra_battery.h"
#include "kivra/kivra_params.h"
#include "support/temp_dir.h"

namespace kivra::internal::drive {
namespace {

double BuiltInChargeLimit(double capacity_Ah) {
  return kivra_params_charge_limit(nullptr, capacity_Ah, nullptr);
}

struct Call {
  std::array<double, kInputCount> in;
  std::array<double, kOutputCount> out;
  PowerStep power;
};

// Runs the cycle through the library's entry points; every call recorded.
std::vector<Call> Play(MemoryCycle& cycle, const std::array<double, kInputCount>& constants,
                       PowerLimits limits, double seconds, RunMetrics* metrics = nullptr) {
  test::ScopedTempDir dir;
  InputSchedule schedule(cycle, constants, Interpolation::kHold);
  CycleDriver driver(schedule, limits, metrics);
  EXPECT_EQ(gt_sim_initialize(), 0);
  const StepFunction step = [](const double* in, double* out) {
    double h = 0;
    return gt_sim_advance(in, kInputCount, out, kOutputCount, &h) == 0;
  };
  std::vector<Call> calls;
  driver.Run(
      std::llround(seconds / kStepSeconds), step,
      [&](double, const double* in, const double* out, bool) {
        Call c;
        std::copy(in, in + kInputCount, c.in.begin());
        std::copy(out, out + kOutputCount, c.out.begin());
        c.power = driver.lastPower();
        calls.push_back(c);
      },
      [] { return true; });
  EXPECT_EQ(gt_sim_terminate(), 0);
  return calls;
}

MemoryCycle Demand(std::vector<double> times, std::vector<double> kW) {
  return MemoryCycle({{"power_kW", kCurrent1A, true}}, std::move(times), {std::move(kW)});
}

// Power delivered in the step of call k: the terminal voltage the next call
// reports for it, times the current it carried.
double Delivered_kW(const std::vector<Call>& calls, std::size_t k) {
  return calls[k + 1].out[kOutVolts] * calls[k].out[kOutCurrent] / 1000.0;
}

struct DemandCase {
  const char* name;
  double demand_kW;
  std::vector<std::pair<int, double>> settings;
};

TEST(PowerDemand, TheModelDeliversTheDemandWithinTheLimits) {
  const DemandCase cases[] = {
      {"discharge", 3.0, {}},
      {"charge", -4.0, {}},
      {"two in parallel, twelve in series, gain", 5.0,
       {{kNParallel, 2}, {kNSeries, 12}, {kVoltsGain, 0.9}}},
      {"with current2_A", 2.0, {{kCurrent2A, 15}}},
  };
  for (const DemandCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, kInputCount> constants = kInputDefaults;
    for (auto [slot, v] : c.settings) constants[slot] = v;
    // Steady, then a sign change and back: the RC branches move.
    MemoryCycle cycle = Demand({0, 20, 30}, {c.demand_kW, -0.5 * c.demand_kW, c.demand_kW});
    const std::vector<Call> calls = Play(cycle, constants, PowerLimits::kClip, 40);
    for (std::size_t k = 2; k + 1 < calls.size(); ++k) {
      if (calls[k].in[0] == 0) continue;
      ASSERT_FALSE(calls[k].power.clipped) << "step " << k + 1;
      const double asked = calls[k].power.applied_kW;
      // Right after a change of sign the polarisation estimate lags.
      bool justChanged = false;
      for (std::size_t back = 1; back <= 3 && back <= k; ++back) {
        justChanged = justChanged || calls[k - back].power.applied_kW != asked;
      }
      // The RC branches' voltage is known two steps late and carried along
      // its trend, which needs two estimates (from step 3 on).
      const double tolerance = justChanged ? 1e-2 : k == 2 ? 5e-4 : 2e-5;
      ASSERT_NEAR(Delivered_kW(calls, k), asked, tolerance * std::fabs(asked)) << "step " << k + 1;
    }
  }
}

TEST(PowerDemand, ClipsToTheReportedLimitsAndStaysPhysicalWhenTheyAreIgnored) {
  // 10 kW against a discharge limit of about 8.4 kW that falls as the pack
  // empties, then a 60 kW demand no current can deliver.
  MemoryCycle clipCycle = Demand({0}, {10.0});
  RunMetrics clipMetrics(BuiltInChargeLimit);
  const std::vector<Call> clipped =
      Play(clipCycle, kInputDefaults, PowerLimits::kClip, 30, &clipMetrics);
  for (std::size_t k = 1; k + 1 < clipped.size(); ++k) {
    const double limit = clipped[k - 1].out[kOutMaxDischarge];
    ASSERT_TRUE(clipped[k].power.clipped) << "step " << k + 1;
    ASSERT_EQ(clipped[k].power.applied_kW, limit);
    ASSERT_LE(Delivered_kW(clipped, k), limit * (1 + 1e-3) + 1e-9) << "step " << k + 1;
  }
  EXPECT_NEAR(clipMetrics.clipped().total(), 30.0 - 0.001, 1e-9);
  EXPECT_GT(clipMetrics.clippedMax_kW(), 1.5);

  MemoryCycle hugeCycle = Demand({0}, {60.0});
  RunMetrics hugeMetrics(BuiltInChargeLimit);
  const std::vector<Call> huge =
      Play(hugeCycle, kInputDefaults, PowerLimits::kIgnore, 5, &hugeMetrics);
  bool unreachable = false;
  for (std::size_t k = 0; k < huge.size(); ++k) {
    ASSERT_TRUE(std::isfinite(huge[k].out[kOutVolts])) << "step " << k + 1;
    ASSERT_GT(huge[k].out[kOutVolts], 0.0) << "step " << k + 1;
    ASSERT_FALSE(huge[k].power.clipped);
    unreachable = unreachable || huge[k].power.unreachable;
    if (k > 1 && huge[k].power.unreachable) {
      // At the maximum-power current the delivered power is the most there is.
      ASSERT_LT(Delivered_kW(huge, k), 60.0);
    }
  }
  EXPECT_TRUE(unreachable);
  EXPECT_GT(hugeMetrics.unreachable().total(), 4.0);
}

}  // namespace
}  // namespace kivra::internal::drive
