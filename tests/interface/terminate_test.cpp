/*
 * Checks how a run ends: what gt_sim_terminate returns, when it ends the process, what it leaves
 * in KIVRA_Battery.mat and whether another run can start afterwards. Tests set up pending
 * conditions through the global runStatus and the model's errorStatus. Cases that exit run in a
 * child process through EXPECT_EXIT, so the parent still holds the condition and must reset it
 * before its own terminate. Logged times are read back from the file to show which steps belong to
 * a run.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <cstring>
#include <iterator>

#include "runtime/instance.h"
#include "runtime/host_buffers.h"
#include "interface/exports_run.h"
#include "interface/kivra_battery.h"
#include "runtime/run_status.h"
#include "runtime/sim_model.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

// Returns void because the ASSERT macros require it; a failed assertion leaves only this helper,
// and the caller goes on. After n steps the log holds the times 0 to (n - 1) * 0.001.
void InitializeAndStep(int steps) {
  ASSERT_EQ(gt_sim_initialize(), 0);
  std::array<double, 14> in = {0, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
  double out[13];
  double h;
  for (int i = 0; i < steps; ++i) ASSERT_EQ(gt_sim_advance(in.data(), 14, out, 13, &h), 0);
}

// One set of conditions pending together. A null pointer means that condition is absent, and the
// expected message shows which one was acted on first.
struct PendingFailure {
  const char* name;
  const char* loggingError;
  const char* errorStatus;
  int32_t inStep;
  const char* message;  // regex for standard error
};

class TerminateFailure : public ::testing::TestWithParam<PendingFailure> {};

TEST_P(TerminateFailure, FirstPendingConditionEndsTheProcess) {
  test::ScopedTempDir dir;
  const PendingFailure& c = GetParam();
  InitializeAndStep(2);
  runStatus.loggingError = c.loggingError;
  ModelInstance().errorStatus = c.errorStatus;
  // As if that many steps had been skipped or refused.
  runStatus.inStep = c.inStep;
  runStatus.stranded = c.inStep;
  EXPECT_EXIT(gt_sim_terminate(), ::testing::ExitedWithCode(1), c.message);
  // The result file is written before the checks end the process.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "KIVRA_Battery.mat"), 192U + 8U * 2U);
  runStatus = RunStatus{};
  ModelInstance().errorStatus = nullptr;
  EXPECT_EQ(gt_sim_terminate(), 0);
}

// Each row drops the condition that won in the row before, which fixes the order: logging error,
// error status, overrun. The ^ and $ anchors also rule out a second message.
INSTANTIATE_TEST_SUITE_P(
    Order, TerminateFailure,
    ::testing::Values(
        PendingFailure{"LoggingErrorFirst", "log buffer lost", "model broke", 1,
                       "^log buffer lost\n$"},
        PendingFailure{"ErrorStatusNext", nullptr, "model broke", 1,
                       "^ErrorStatus set: \"model broke\"\n$"},
        PendingFailure{"OverrunLast", nullptr, nullptr, 3,
                       "^KIVRA_Battery: ISR overrun - base sampling rate is too fast\n$"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Terminate, CleanRunReturnsAndANewRunStartsFromZero) {
  test::ScopedTempDir dir;
  InitializeAndStep(5);
  EXPECT_EQ(ModelInstance().taskTimes[0], 5 * 0.001);
  EXPECT_EQ(gt_sim_terminate(), 0);

  testing::internal::CaptureStdout();
  ASSERT_EQ(gt_sim_initialize(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n INFO Completed initialization of simulation model. \n");
  EXPECT_EQ(ModelInstance().taskTimes[0], 0.0);
  EXPECT_EQ(ModelInstance().tick0, 0U);
  EXPECT_EQ(currentModel, &ModelInstance());
  EXPECT_EQ(gt_sim_terminate(), 0);
}

std::vector<double> LoggedTimes(const std::filesystem::path& file) {
  // rt_tout is the only variable: its real part starts 192 bytes from the end
  // of the header and elements, one double per logged step.
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A log of two steps is 208 bytes, and (208 - 192) / 8 gives 2 times.
  std::vector<double> times((bytes.size() - 192) / 8);
  std::memcpy(times.data(), bytes.data() + 192, times.size() * 8);
  return times;
}

TEST(Terminate, ReinitializeWithoutTerminateDiscardsTheEarlierLog) {
  test::ScopedTempDir dir;
  InitializeAndStep(7);
  testing::internal::CaptureStdout();
  InitializeAndStep(3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("created"), std::string::npos) << "nothing is written for the first run";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "KIVRA_Battery.mat"));
  EXPECT_EQ(gt_sim_terminate(), 0);
  EXPECT_EQ(LoggedTimes(dir.path() / "KIVRA_Battery.mat"),
            (std::vector<double>{0.0, 0.001, 2 * 0.001}));
}

TEST(Terminate, UnwritableResultFileIsReportedInTheStatus) {
  test::ScopedTempDir dir;
  // A directory in the file's place makes opening it for writing fail, even for a user whom file
  // permissions would not stop.
  std::filesystem::create_directory(dir.path() / "KIVRA_Battery.mat");
  InitializeAndStep(4);
  testing::internal::CaptureStderr();
  // Unlike a pending condition, this failure comes back as a status and the process goes on.
  EXPECT_EQ(gt_sim_terminate(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Error opening KIVRA_Battery.mat");
  // The run itself ended: a new one starts normally.
  std::filesystem::remove(dir.path() / "KIVRA_Battery.mat");
  InitializeAndStep(2);
  EXPECT_EQ(gt_sim_terminate(), 0);
  EXPECT_EQ(LoggedTimes(dir.path() / "KIVRA_Battery.mat"), (std::vector<double>{0.0, 0.001}));
}

TEST(Terminate, StepAfterErrorLeavesOverrunForTerminate) {
  test::ScopedTempDir dir;
  InitializeAndStep(1);
  std::array<double, 14> in{};
  double out[13] = {};
  double h = -1.0;
  // A step skipped for a pending error never completes: the counter stays up.
  ModelInstance().errorStatus = "stop";
  ASSERT_EQ(gt_sim_advance(in.data(), 14, out, 13, &h), 1);
  ModelInstance().errorStatus = nullptr;
  EXPECT_EQ(runStatus.inStep, 1);
  in[0] = 123.0;
  h = -1.0;
  // The counter left at 1 makes this call count as overlapping: it raises the counter to 2 and
  // returns without copying input, stepping or writing h.
  ASSERT_EQ(gt_sim_advance(in.data(), 14, out, 13, &h), 1);
  EXPECT_EQ(runStatus.inStep, 2);
  EXPECT_EQ(ModelInstance().taskTimes[0], 0.001) << "the overlapping step did nothing";
  EXPECT_NE(hostInputs[0], 123.0) << "nor copied anything in";
  EXPECT_EQ(h, -1.0) << "nor wrote anything out";
  EXPECT_EXIT(gt_sim_terminate(), ::testing::ExitedWithCode(1), "ISR overrun");
  runStatus = RunStatus{};
  EXPECT_EQ(gt_sim_terminate(), 0);
}

}  // namespace
}  // namespace kivra::internal
