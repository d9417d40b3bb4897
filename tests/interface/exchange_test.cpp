/*
 * Drives the exported simulation calls in-process and checks what moves between the host's arrays
 * and the model: which inputs are copied in, which outputs are written back, and how unusual
 * counts are handled. Input values stay in the global hostInputs between calls, so a later call
 * may supply fewer of them. The fixture clears that buffer, then initializes before a test and
 * terminates after it. Output slots 10 and 11 echo inputs 9 and 2, which shows whether a copy took
 * place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "runtime/instance.h"
#include "runtime/host_buffers.h"
#include "interface/kivra_battery.h"
#include "interface/exports_run.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

// Marks memory the call must leave alone, so an unwritten slot can be told from one set to zero.
constexpr double kSentinel = -12345.678;

std::array<double, 14> PackInputs() {
  // current1, current2, passthru, ambient, Ah, soc, spare6, spare7, npar, nser,
  // temp_init, gain, thermal mass, conductance
  return {20, 0, 3.5, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
}

class ExchangeTest : public ::testing::Test {
 protected:
  // Slots that a short call does not supply keep their old values, so the buffer is cleared here
  // to stop one test's inputs from showing up in the next.
  void SetUp() override {
    std::fill(std::begin(hostInputs), std::end(hostInputs), 0.0);
    ASSERT_EQ(gt_sim_initialize(), 0);
  }
  void TearDown() override { gt_sim_terminate(); }
  test::ScopedTempDir dir_;
};

TEST_F(ExchangeTest, PassThroughSlotsReturnHostInputs) {
  auto in = PackInputs();
  in[9] = 7.0;
  in[2] = -0.25;
  double out[13];
  double h = 0;
  ASSERT_EQ(gt_sim_advance(in.data(), 14, out, 13, &h), 0);
  EXPECT_EQ(out[10], 7.0);
  EXPECT_EQ(out[11], -0.25);
  EXPECT_EQ(h, 0.001);
  EXPECT_EQ(ModelInstance().signals->host_in[12], 1000.0);
}

TEST_F(ExchangeTest, FewerInputsKeepEarlierSlots) {
  auto in = PackInputs();
  double out[13];
  double h = 0;
  ASSERT_EQ(gt_sim_advance(in.data(), 14, out, 13, &h), 0);

  auto partial = in;
  partial[2] = 9.0;
  partial[9] = 99.0;  // beyond the count: must not be read
  // A count of 3 covers indices 0 to 2: the new 9.0 at index 2 arrives, while index 9 keeps the 8
  // from the first call.
  ASSERT_EQ(gt_sim_advance(partial.data(), 3, out, 13, &h), 0);
  EXPECT_EQ(out[11], 9.0);
  EXPECT_EQ(out[10], 8.0);

  // Zero and negative counts copy nothing in, so 1234 does not reach the output, yet model time
  // moves on.
  for (int32_t count : {0, -1, -5}) {
    partial[2] = 1234.0;
    const double before = ModelInstance().taskTimes[0];
    ASSERT_EQ(gt_sim_advance(partial.data(), count, out, 13, &h), 0);
    EXPECT_EQ(out[11], 9.0) << "count " << count;
    EXPECT_GT(ModelInstance().taskTimes[0], before) << "the step still runs";
  }
}

TEST_F(ExchangeTest, NothingWrittenBeforeTheFirstCallIsZero) {
  double out[13];
  double h = 0;
  ASSERT_EQ(gt_sim_advance(nullptr, 0, out, 13, &h), 0);
  EXPECT_EQ(out[10], 0.0);
  EXPECT_EQ(out[11], 0.0);
}

struct OutputCountCase {
  int32_t count;
};

class OutputCount : public ExchangeTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OutputCount, WritesExactlyTheRequestedSlots) {
  const int32_t n = GetParam();
  auto in = PackInputs();
  // Four guard slots follow the requested ones. With n = 20, slots 13 to 19 must be zero and 20 to
  // 23 untouched; with n = -3 there are just the four guards.
  std::vector<double> out(static_cast<size_t>(std::max(n, 0)) + 4, kSentinel);
  double h = 0;
  ASSERT_EQ(gt_sim_advance(in.data(), 14, out.data(), n, &h), 0);
  for (int32_t i = 0; i < static_cast<int32_t>(out.size()); ++i) {
    if (i >= n) {
      EXPECT_EQ(out[i], kSentinel) << "slot " << i << " is past the count";
    } else if (i >= 13) {
      EXPECT_EQ(out[i], 0.0) << "slot " << i;
    }
  }
  if (n > 11) {
    EXPECT_EQ(out[10], 8.0);
    EXPECT_EQ(out[11], 3.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, OutputCount, ::testing::Values(-3, 0, 3, 13, 20, 512, 513, 600));

TEST_F(ExchangeTest, InputCountsAbove512AreClipped) {
  std::vector<double> in(600, 5.0);
  auto pack = PackInputs();
  std::copy(pack.begin(), pack.end(), in.begin());
  double out[13];
  double h = 0;
  const double outputsBefore = hostOutputs[kHostBufferSize - 1];
  ASSERT_EQ(gt_sim_advance(in.data(), 600, out, 13, &h), 0);
  EXPECT_EQ(hostInputs[kHostBufferSize - 1], 5.0);
  EXPECT_EQ(hostOutputs[kHostBufferSize - 1], outputsBefore);
  EXPECT_EQ(out[10], 8.0);
}

// Uses no fixture because the call must find no current model; the pointer is put back at the end
// for the tests that follow.
TEST(NotInitialized, CallsAreRefusedWithoutTouchingAnything) {
  test::ScopedTempDir dir;
  SimModel* saved = currentModel;
  currentModel = nullptr;
  auto in = PackInputs();
  double out[13];
  std::fill(std::begin(out), std::end(out), kSentinel);
  double h = kSentinel;
  testing::internal::CaptureStderr();
  const int32_t status = gt_sim_advance(in.data(), 14, out, 13, &h);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("gt_sim_initialize"), std::string::npos) << err;
  EXPECT_EQ(h, kSentinel);
  for (double v : out) EXPECT_EQ(v, kSentinel);

  EXPECT_EQ(gt_sim_terminate(), 0);
  EXPECT_FALSE(std::filesystem::exists("KIVRA_Battery.mat"));
  currentModel = saved;
}

// The counts are reported as 0 although gt_sim_advance is used with 14 inputs and 13 outputs.
// Starting n at 99 shows that the zero was really written.
TEST(PortQueries, AnswerZeroAndTouchNothing) {
  int32_t n = 99;
  EXPECT_EQ(gt_sim_getnuminputs(&n), 0);
  EXPECT_EQ(n, 0);
  n = 99;
  EXPECT_EQ(gt_sim_getnumoutputs(&n), 0);
  EXPECT_EQ(n, 0);
  char a[4] = "abc";
  char b[4] = "xyz";
  EXPECT_EQ(gt_sim_getinpnam(a, b), 0);
  EXPECT_EQ(gt_sim_getoutnam(a, b), 0);
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "xyz");
}

}  // namespace
}  // namespace kivra::internal
