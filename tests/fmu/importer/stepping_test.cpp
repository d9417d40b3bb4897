// The step rule: whole multiples of the 1 ms internal step within a relative
// tolerance of 1e-9 are taken, anything else is refused with a message and
// changes nothing; model time does not drift.
#include <cmath>
#include <limits>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

struct StepCase {
  const char* what;
  double h;
  int64_t steps;  // internal steps taken; -1: refused
};

TEST_P(ImporterTest, TakesOnlyWholeMultiplesOfTheInternalStep) {
  const StepCase cases[] = {
      {"one step", 0.001, 1},
      {"0.3 - 0.2 (a difference of communication points)", 0.30000000000000004 - 0.2, 100},
      {"within the tolerance", 0.002 * (1 + 1e-12), 2},
      {"half a step", 0.0005, -1},
      {"one and a half steps", 0.0015, -1},
      {"outside the tolerance", 0.002 * (1 + 1e-8), -1},
      {"zero", 0.0, -1},
      {"negative", -0.001, -1},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), -1},
      {"infinite", std::numeric_limits<double>::infinity(), -1},
  };
  const std::vector<uint32_t> watched = Refs({"time", "ees_SOC", "batt_temp_C", "batt_volts_V"});
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto fmu = Started({{"soc_init", 0.7}});
    ASSERT_TRUE(fmu);
    ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {25.0}), kOk);
    ASSERT_EQ(fmu->DoStep(0.0, 0.005), kOk);
    fmu->log().Take();
    std::vector<double> before, after;
    ASSERT_EQ(fmu->GetReal(watched, before), kOk);
    const int status = fmu->DoStep(0.005, c.h);
    ASSERT_EQ(fmu->GetReal(watched, after), kOk);
    const std::vector<LoggedMessage> log = fmu->log().Take();
    if (c.steps < 0) {
      EXPECT_EQ(status, kError);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].status, kError);
      EXPECT_NE(log[0].text.find("n x 0.001 s"), std::string::npos) << log[0].text;
      for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(SameBits(before[i], after[i])) << i;
      // The instance goes on as if the call had not been made.
      EXPECT_EQ(fmu->DoStep(0.005, 0.001), kOk);
    } else {
      EXPECT_EQ(status, kOk);
      EXPECT_TRUE(log.empty());
      EXPECT_TRUE(SameBits(after[0], static_cast<double>(5 + c.steps) * 0.001)) << after[0];
    }
  }
}

TEST_P(ImporterTest, ModelTimeIsTheStepCountOverAMillionSteps) {
  auto fmu = Started();
  ASSERT_TRUE(fmu);
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(fmu->DoStep(n * 250.0, 250.0), kOk);
    std::vector<double> t;
    ASSERT_EQ(fmu->GetReal({Ref("time")}, t), kOk);
    EXPECT_TRUE(SameBits(t[0], static_cast<double>((n + 1) * 250000) * 0.001)) << t[0];
  }
  EXPECT_EQ(fmu->LastSuccessfulTime(), 1000.0);
}

TEST_P(ImporterTest, TimeStartsAtTheExperimentStartTime) {
  auto fmu = NewInstance();
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->EnterInitialization(100.0), kOk);
  ASSERT_EQ(fmu->ExitInitialization(), kOk);
  EXPECT_EQ(fmu->DoStep(0.0, 0.01), kError);  // the first point is the start time
  ASSERT_EQ(fmu->DoStep(100.0, 0.01), kOk);
  std::vector<double> t;
  ASSERT_EQ(fmu->GetReal({Ref("time")}, t), kOk);
  EXPECT_EQ(t[0], 100.0 + 10 * 0.001);
}

}  // namespace
}  // namespace kivra::internal::fmu_test
