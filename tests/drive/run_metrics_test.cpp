// The run's figures from a hand-made series of calls.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "drive/run_metrics.h"
#include "kivra/kivra_params.h"

namespace kivra::internal::drive {
namespace {

// Feeds RunMetrics small hand-filled output arrays and checks the figures and the text it derives
// from them. Outputs supplies a finite starting array, which the tests then alter between calls.
// Each run is a series of AddStep calls in rising time, closed by one AddFinalPoint, which
// supplies the last step's voltage and ends open spans; the results are read after that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double BuiltInChargeLimit(double capacity_Ah) {
  return kivra_params_charge_limit(nullptr, capacity_Ah, nullptr);
}

// Outputs not set here are zero. The two limits are deliberately nonzero, so a zero-limit span
// starts only where a test sets one to 0.
std::array<double, kOutputCount> Outputs(double current, double volts, double soc) {
  std::array<double, kOutputCount> out{};
  out[kOutCurrent] = current;
  out[kOutVolts] = volts;
  out[kOutSoc] = soc;
  out[kOutMaxDischarge] = 8;
  out[kOutMaxCharge] = -9;
  out[kOutTemp] = 25;
  return out;
}

TEST(RunMetrics, LeavesOutTheHeldStartVoltageAndPairsEachCurrentWithItsVoltage) {
  RunMetrics m(BuiltInChargeLimit);
  const double* in = kInputDefaults.data();
  // Call 1 reports the held 25.6 V; call k + 1 the voltage of step k.
  m.AddStep(0.000, in, Outputs(10, 25.6, 0.5).data());
  // The temporary array lasts only until the end of this statement, so the pointer is good for
  // this call alone.
  m.AddStep(0.001, in, Outputs(10, 26.0, 0.49).data());
  m.AddStep(0.002, in, Outputs(-20, 25.0, 0.48).data());
  m.AddFinalPoint(0.003, in, Outputs(-20, 27.0, 0.47).data());
  EXPECT_EQ(m.steps(), 3);
  EXPECT_EQ(m.voltsMin(), 25.0);
  EXPECT_EQ(m.voltsMax(), 27.0);
  EXPECT_EQ(m.socStart(), 0.5);
  EXPECT_EQ(m.socEnd(), 0.47);
  // Two steps of 10 A, one of -20 A; the closing call carries no step.
  EXPECT_DOUBLE_EQ(m.dischargedAh(), 20 * 0.001 / 3600);
  EXPECT_DOUBLE_EQ(m.chargedAh(), 20 * 0.001 / 3600);
  // The step at 0.000 pairs its 10 A with 26.0 V from the second call, the next one with 25.0 V
  // from the third. The held 25.6 V enters no product.
  EXPECT_DOUBLE_EQ(m.dischargedKWh(), (10 * 26.0 + 10 * 25.0) * 0.001 / 3.6e6);
  EXPECT_DOUBLE_EQ(m.chargedKWh(), 20 * 27.0 * 0.001 / 3.6e6);
  EXPECT_FALSE(m.anyNonFinite());
  EXPECT_NE(m.Text().find("min 25 V, max 27 V"), std::string::npos) << m.Text();
}

TEST(RunMetrics, SaysFromWhenWhichOutputsWereNotFinite) {
  RunMetrics m(BuiltInChargeLimit);
  const double* in = kInputDefaults.data();
  auto a = Outputs(1, 25.6, 0.5);
  m.AddStep(0.000, in, a.data());
  a[kOutSoc] = kNaN;
  a[12] = kInf;
  // SOC stays NaN in the later call, yet its first time must remain 0.001. Output 12 is infinite
  // here and NaN at the end, so both flags are set under one first time.
  m.AddStep(0.001, in, a.data());
  a[kOutVolts] = -kInf;
  a[12] = kNaN;
  m.AddFinalPoint(0.002, in, a.data());
  const auto& nf = m.nonFinite();
  EXPECT_TRUE(m.anyNonFinite());
  EXPECT_FALSE(nf[kOutCurrent].seen);
  EXPECT_TRUE(nf[kOutSoc].seen && nf[kOutSoc].nan && !nf[kOutSoc].infinite);
  EXPECT_EQ(nf[kOutSoc].firstTime, 0.001);
  EXPECT_EQ(nf[kOutVolts].firstTime, 0.002);
  EXPECT_TRUE(nf[12].nan && nf[12].infinite);
  const std::string text = m.Text();
  EXPECT_NE(text.find("ees_SOC: NaN from 0.001 s"), std::string::npos) << text;
  EXPECT_NE(text.find("batt_volts_V: infinite from 0.002 s"), std::string::npos) << text;
  EXPECT_NE(text.find("batt_heat_W: NaN and infinite from 0.001 s"), std::string::npos) << text;
}

TEST(RunMetrics, SpansOfEmptyCounterAndZeroLimitsCloseAtTheFinalTime) {
  RunMetrics m(BuiltInChargeLimit);
  const double* in = kInputDefaults.data();
  auto o = Outputs(5, 25, 0.3);
  m.AddStep(0.0, in, o.data());
  o[kOutSoc] = 0.0;
  o[kOutMaxDischarge] = 0.0;
  m.AddStep(1.0, in, o.data());
  // Only the SOC recovers, so the empty-counter span runs from 1.0 to 2.5 s. The discharge limit
  // stays 0 and its span is closed by the final point: 4.0 - 1.0 = 3.0 s.
  o[kOutSoc] = 0.1;
  m.AddStep(2.5, in, o.data());
  m.AddFinalPoint(4.0, in, o.data());
  EXPECT_EQ(m.counterEmpty().count(), 1);
  EXPECT_EQ(m.counterEmpty().total(), 1.5);
  EXPECT_EQ(m.dischargeLimitZero().total(), 3.0);
  EXPECT_EQ(m.counterEmpty().Text(), "1.000-2.500 s; 1.500 s in all");
  EXPECT_EQ(m.counterFull().Text(), "never");
}

}  // namespace
}  // namespace kivra::internal::drive
