/*
 * Checks how the model keeps time: the start time it accepts, the tick count turned into seconds,
 * and whole steps driven through gt_sim_initialize, gt_sim_advance and gt_sim_terminate. The
 * stepping tests look behind that interface at ModelInstance() and runStatus, which outlive a
 * single call. Tests that force an error or raise the in-step counter therefore put these back
 * before the fixture terminates the run. Times are compared with exact equality, so the expected
 * values are built from the same products and not from rounded decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/instance.h"
#include "interface/kivra_battery.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"
#include "runtime/timing_engine.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

struct StartTimeCase {
  double startTime;
  bool accepted;
};

class InitTimingEngineStartTime : public ::testing::TestWithParam<StartTimeCase> {};

// Negative zero compares equal to zero and passes, while NaN compares equal to nothing and is
// refused like 1e-9. Accepted or not, the call must leave timingEngineData null and majorStep at
// 1.
TEST_P(InitTimingEngineStartTime, AcceptsOnlyZero) {
  SimModel& m = *ModelRegister();
  const char* result =
      InitTimingEngine(m.sampleTimeCount, m.baseStep, m.sampleTimes, m.sampleOffsets, m.sampleHits,
                       m.sampleTaskIds, GetParam().startTime, &m.majorStep, &m.timingEngineData);
  if (GetParam().accepted) {
    EXPECT_EQ(result, nullptr);
  } else {
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result,
                 "Start time must be zero for real-time systems.  For non-zero start times you "
                 "must use the variable-step solver module");
  }
  EXPECT_EQ(m.timingEngineData, nullptr);
  EXPECT_EQ(m.majorStep, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitTimingEngineStartTime,
                         ::testing::Values(StartTimeCase{0.0, true}, StartTimeCase{-0.0, true},
                                           StartTimeCase{std::nan(""), false},
                                           StartTimeCase{1e-9, false},
                                           StartTimeCase{-1e-300, false}));

// The arguments are the low and high tick words at the start of a step, and the result is the time
// at its end, hence 41 gives 42 ticks.
TEST(StepEndTime, ProductOfTicksNotASum) {
  EXPECT_EQ(StepEndTime(0, 0, 0.001), 0.001);
  EXPECT_EQ(StepEndTime(41, 0, 0.001), 42 * 0.001);
  // Low word about to wrap: a whole multiple of 2^32 ticks.
  EXPECT_EQ(StepEndTime(UINT32_MAX, 0, 0.001), (1.0 * 0.001) * 4294967296.0);
  // The low word wraps to 0 and carries, so a high word of 2 counts as 3.
  EXPECT_EQ(StepEndTime(UINT32_MAX, 2, 0.001), (3.0 * 0.001) * 4294967296.0);
  EXPECT_EQ(StepEndTime(4, 1, 0.001), 5.0 * 0.001 + (1.0 * 0.001) * 4294967296.0);
}

class SteppingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gt_sim_initialize(), 0); }
  void TearDown() override { gt_sim_terminate(); }
  // The ASSERT leaves only this helper on a wrong status; the calling test goes on. The step size
  // is checked only after successful steps.
  void Advance(int steps = 1, int32_t expectedStatus = 0) {
    double in[14] = {0, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
    double out[13];
    double h = 0.0;
    for (int i = 0; i < steps; ++i) ASSERT_EQ(gt_sim_advance(in, 14, out, 13, &h), expectedStatus);
    if (expectedStatus == 0) {
      EXPECT_EQ(h, 0.001);
    }
  }
  // Being a member, the folder exists before SetUp and outlives TearDown, so what terminate writes
  // still lands in it.
  test::ScopedTempDir dir_;
};

TEST_F(SteppingTest, FirstStepAdvancesBothClocks) {
  Advance();
  const SimModel& m = ModelInstance();
  EXPECT_EQ(m.tick0, 1U);
  EXPECT_EQ(m.tick1, 1U);
  EXPECT_EQ(m.taskTimes[0], 0.001);
  EXPECT_EQ(m.taskTimes[1], 0.001);
  EXPECT_EQ(m.solver.stopTime, 0.001);
  EXPECT_EQ(runStatus.inStep, 0);
}

TEST_F(SteppingTest, MillionStepsGiveTheExactProduct) {
  Advance(1000000);
  const SimModel& m = ModelInstance();
  EXPECT_EQ(m.tick0, 1000000U);
  EXPECT_EQ(m.taskTimes[0], 1000000.0 * 0.001);
  EXPECT_EQ(m.taskTimes[1], 1000000.0 * 0.001);
  // A running sum of 0.001 would have drifted away from the product.
  double sum = 0.0;
  // 0.001 has no exact binary form, so each addition rounds and the errors pile up.
  for (int i = 0; i < 1000000; ++i) sum += 0.001;
  EXPECT_NE(sum, m.taskTimes[0]);
}

TEST_F(SteppingTest, TickCounterWrapCarriesIntoHighWord) {
  SimModel& m = ModelInstance();
  // Starting one tick before the wrap avoids running 2^32 steps; the next step ends at low word 0,
  // high word 1.
  m.tick0 = UINT32_MAX;
  m.tick1 = UINT32_MAX;
  Advance();
  const double wrapped = 0.001 * 4294967296.0;
  EXPECT_EQ(m.tick0, 0U);
  EXPECT_EQ(m.tick0High, 1U);
  EXPECT_EQ(m.tick1, 0U);
  EXPECT_EQ(m.tick1High, 1U);
  EXPECT_EQ(m.taskTimes[0], wrapped);
  EXPECT_EQ(m.taskTimes[1], wrapped);
  Advance();
  EXPECT_EQ(m.taskTimes[0], 1.0 * 0.001 + (1.0 * 0.001) * 4294967296.0);
}

TEST_F(SteppingTest, PendingErrorStatusFreezesTheModel) {
  Advance(3);
  SimModel& m = ModelInstance();
  const SimModel before = m;
  double outBefore[20];
  double in[14] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  double out[20];
  double h = 0;
  m.errorStatus = "stop";
  for (int call = 1; call <= 3; ++call) {
    // The first call copies as usual but computes nothing; the later ones
    // find the counter raised and touch nothing.
    if (call > 1) std::fill(out, out + 20, -1.0);
    ASSERT_EQ(gt_sim_advance(in, 14, out, 20, &h), 1) << "a skipped step is not a success";
    if (call == 1) std::copy(out, out + 20, outBefore);
    EXPECT_EQ(runStatus.inStep, call);
    EXPECT_EQ(m.tick0, before.tick0);
    EXPECT_EQ(m.tick1, before.tick1);
    EXPECT_EQ(m.taskTimes[0], before.taskTimes[0]);
    EXPECT_EQ(m.taskTimes[1], before.taskTimes[1]);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], call == 1 ? outBefore[i] : -1.0);
  }
  // Leave the run clean for the fixture's terminate.
  m.errorStatus = nullptr;
  runStatus.inStep = 0;
}

TEST_F(SteppingTest, InStepCounterSaturates) {
  // One below the limit: the first refused call reaches the maximum and the other two must stay
  // there.
  runStatus.inStep = std::numeric_limits<int32_t>::max() - 1;
  Advance(3, 1);
  EXPECT_EQ(runStatus.inStep, std::numeric_limits<int32_t>::max());
  runStatus.inStep = 0;
}

}  // namespace
}  // namespace kivra::internal
