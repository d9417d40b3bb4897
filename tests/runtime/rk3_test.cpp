/*
 * Drives single integration steps of 0.001 and compares the seven states with results worked out
 * independently. Rk3Step takes an output callback and a derivative callback; the latter writes its
 * rates through derivTarget, reading the states in place when it needs them. The expected order is
 * derivative, output, derivative, output, derivative. Each test starts from a newly registered
 * record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/rk3_update.h"
#include "runtime/sim_model.h"

namespace kivra::internal {
namespace {

// Views the state struct as a flat array, which holds only while its members are seven doubles
// laid out back to back.
double* StateVector(SimModel& m) { return reinterpret_cast<double*>(m.states); }

class Rk3Test : public ::testing::Test {
 protected:
  // The end time must be set along with the start, because the step finishes with the task time
  // equal to stopTime, here 2.501.
  void SetUp() override {
    model_ = ModelRegister();
    model_->taskTimes[0] = t0_;
    model_->solver.stopTime = t0_ + 0.001;
  }
  SimModel* model_ = nullptr;
  const double t0_ = 2.5;
};

TEST_F(Rk3Test, ConstantDerivativeAdvancesByRateTimesStep) {
  const double c[7] = {1.0, -20.0, 0.3, 0.11, -0.5, 0.0, 1e6};
  const double x0[7] = {25.0, 7920.0, 0.0, 0.01, 3.0, -1.0, 2.0};
  std::memcpy(StateVector(*model_), x0, sizeof x0);
  // derivTarget is read inside the callback on each call, since the step moves it from stage to
  // stage.
  Rk3Step(
      model_->solver, [] {}, [&] { std::memcpy(model_->derivTarget, c, sizeof c); });
  const double h = 0.001;
  for (int i = 0; i < 7; ++i) {
    // The weights sum to one only up to their rounding.
    const double expected = x0[i] + ((c[i] * (h * (2.0 / 9.0)) + c[i] * (h * (1.0 / 3.0))) +
                                     c[i] * (h * (4.0 / 9.0)));
    // Exact equality needs the same grouping and order of operations as the step itself, as
    // floating-point sums depend on both.
    EXPECT_EQ(StateVector(*model_)[i], expected) << "state " << i;
    EXPECT_NEAR(StateVector(*model_)[i], x0[i] + c[i] * h, 1e-12 * (1 + std::fabs(c[i])));
  }
}

// For x' = lambda x, a three-stage third-order step multiplies x by this cubic, not by exp(z).
// With lambda = -1000, z is -1 and the growth 1 - 1 + 1/2 - 1/6 = 1/3, so state 2 goes from 3 to
// 1, where exp(-1) would give about 1.10.
TEST_F(Rk3Test, LinearSystemMatchesThirdOrderTaylorPolynomial) {
  const double lambda[7] = {-1.0, -50.0, -1000.0, 2.0, 0.0, -0.1, 300.0};
  for (int i = 0; i < 7; ++i) StateVector(*model_)[i] = 1.0 + i;
  Rk3Step(
      model_->solver, [] {},
      [&] {
        for (int i = 0; i < 7; ++i) model_->derivTarget[i] = lambda[i] * StateVector(*model_)[i];
      });
  for (int i = 0; i < 7; ++i) {
    const double z = lambda[i] * 0.001;
    const double growth = 1.0 + z + z * z / 2.0 + z * z * z / 6.0;
    EXPECT_NEAR(StateVector(*model_)[i], (1.0 + i) * growth, 1e-14 * (1.0 + i)) << "state " << i;
  }
}

TEST_F(Rk3Test, StageTimesMinorStepsAndEndTime) {
  std::vector<double> derivTimes;
  std::vector<int> outputMajor;
  std::vector<double> outputTimes;
  Rk3Step(
      model_->solver,
      [&] {
        outputMajor.push_back(model_->majorStep);
        outputTimes.push_back(model_->taskTimes[0]);
      },
      [&] {
        EXPECT_EQ(model_->majorStep, 0);
        derivTimes.push_back(model_->taskTimes[0]);
        std::memset(model_->derivTarget, 0, 7 * sizeof(double));
      });
  ASSERT_EQ(derivTimes.size(), 3U);
  EXPECT_EQ(derivTimes[0], t0_);
  EXPECT_EQ(derivTimes[1], t0_ + 0.001 * 0.5);
  EXPECT_EQ(derivTimes[2], t0_ + 0.001 * 0.75);
  // Halving is exact in binary, so 0.0005 and 0.001 * 0.5 are the same double. The first stage has
  // no output call.
  EXPECT_EQ(outputTimes, (std::vector<double>{t0_ + 0.0005, t0_ + 0.001 * 0.75}));
  EXPECT_EQ(outputMajor, (std::vector<int>{0, 0}));
  EXPECT_EQ(model_->taskTimes[0], model_->solver.stopTime);
  EXPECT_EQ(model_->majorStep, 1);
  EXPECT_EQ(model_->derivTarget, model_->intgDeriv[2]);
}

TEST_F(Rk3Test, ZeroDerivativesLeaveStatesUnchanged) {
  const double x0[7] = {-3.0, 1e-300, 15840.000000000002, -0.0, 1e300, 5.0, 7.0};
  std::memcpy(StateVector(*model_), x0, sizeof x0);
  Rk3Step(
      model_->solver, [] {}, [&] { std::memset(model_->derivTarget, 0, 7 * sizeof(double)); });
  // By value: -0.0 + 0.0 is +0.0 under IEEE rules.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(StateVector(*model_)[i], x0[i]) << "state " << i;
}

TEST_F(Rk3Test, NonFiniteFirstStageReachesTheThirdStage) {
  std::vector<double> stage3;
  int call = 0;
  Rk3Step(
      model_->solver,
      [&] {
        if (++call == 2) stage3.assign(StateVector(*model_), StateVector(*model_) + 7);
      },
      [&] {
        // call counts output calls, so it is 0 only during the first derivative evaluation; the
        // second output call sees the third stage's states.
        for (int i = 0; i < 7; ++i) model_->derivTarget[i] = (call == 0) ? INFINITY : 0.0;
      });
  ASSERT_EQ(stage3.size(), 7U);
  // inf x 0.0 weight is NaN: the zero-weighted term is still evaluated.
  EXPECT_TRUE(std::isnan(stage3[0]));
}

}  // namespace
}  // namespace kivra::internal
