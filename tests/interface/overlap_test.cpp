// Two threads calling gt_sim_advance at once: the call that finds a step under
// way touches no buffer and returns 1, every later step is skipped, and
// terminate reports the overrun. Initialize and terminate overlapping another
// call are refused. Built with ThreadSanitizer too (make tsan).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/instance.h"
#include "interface/kivra_battery.h"
#include "runtime/run_status.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

struct ThreadRecord {
  std::vector<int32_t> statuses;
};

void Hammer(std::atomic<int>& ready, int calls, ThreadRecord& record) {
  std::array<double, 14> in = {10, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
  std::array<double, 13> out{};
  double h = 0;
  ready.fetch_add(1);
  while (ready.load() < 2) {
  }
  for (int k = 0; k < calls; ++k) {
    record.statuses.push_back(gt_sim_advance(in.data(), 14, out.data(), 13, &h));
  }
}

TEST(OverlappingCalls, DetectedSkippedAndReportedAtTerminate) {
  test::ScopedTempDir dir;
  for (int attempt = 0; attempt < 200; ++attempt) {
    ASSERT_EQ(gt_sim_initialize(), 0);
    std::atomic<int> ready{0};
    ThreadRecord a;
    ThreadRecord b;
    std::thread ta(Hammer, std::ref(ready), 3000, std::ref(a));
    std::thread tb(Hammer, std::ref(ready), 3000, std::ref(b));
    ta.join();
    tb.join();
    bool overlapped = false;
    for (const ThreadRecord* r : {&a, &b}) {
      bool skipped = false;
      for (int32_t s : r->statuses) {
        ASSERT_TRUE(s == 0 || s == 1);
        // Once a step was skipped the counter stays raised: no later success.
        if (skipped) {
          EXPECT_EQ(s, 1);
        }
        skipped = skipped || s == 1;
      }
      overlapped = overlapped || skipped;
    }
    if (!overlapped) {
      ASSERT_EQ(gt_sim_terminate(), 0);
      continue;
    }
    EXPECT_GE(runStatus.inStep.load(), 1);
    // Sanitizer runtimes keep threads of their own: re-execute, not fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(gt_sim_terminate(), ::testing::ExitedWithCode(1), "ISR overrun");
    runStatus = RunStatus{};
    EXPECT_EQ(gt_sim_terminate(), 0);
    return;
  }
  GTEST_SKIP() << "the two threads never overlapped in 200 runs (a single core?)";
}

// Counts the lines of text that start with prefix.
int LinesStarting(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

constexpr const char* kBusy =
    ": another call of this library is under way on another thread (a step, an initialize, a "
    "terminate or a parameter call); nothing was done";

// Steps on one thread for as long as stop is false; every status is 0 or 1.
void StepUntil(const std::atomic<bool>& stop, std::atomic<int>& steps, std::atomic<int>& bad) {
  std::array<double, 14> in = {10, 0, 0, 25, 4.4, 0.5, 0, 0, 1, 8, 25, 1, 1000, 1};
  std::array<double, 13> out{};
  double h = 0;
  while (!stop.load()) {
    const int32_t s = gt_sim_advance(in.data(), 14, out.data(), 13, &h);
    if (s != 0 && s != 1) bad.fetch_add(1);
    steps.fetch_add(1);
  }
}

// Initializations while another thread steps: each either restarts the run
// or is refused with its message, never both at once with a step. A step
// that meets an initialization under way is refused as an overlapping call.
TEST(OverlappingCalls, InitializeRefusedWhileAStepRuns) {
  test::ScopedTempDir dir;
  ASSERT_EQ(gt_sim_initialize(), 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::atomic<bool> stop{false};
  std::atomic<int> steps{0};
  std::atomic<int> bad{0};
  std::thread stepper(StepUntil, std::cref(stop), std::ref(steps), std::ref(bad));
  while (steps.load() == 0) {
  }
  int refused = 0;
  int other = 0;
  for (int k = 0; k < 2000; ++k) {
    const int32_t s = gt_sim_initialize();
    refused += s == 1;
    other += s != 0 && s != 1;
  }
  stop = true;
  stepper.join();
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(LinesStarting(err, std::string("gt_sim_initialize") + kBusy), refused) << err;
  // A last initialization clears whatever the overlapping steps left.
  ASSERT_EQ(gt_sim_initialize(), 0);
  EXPECT_EQ(gt_sim_terminate(), 0);
  if (refused == 0) GTEST_SKIP() << "no initialization met a step (a single core?)";
}

// A terminate while another thread steps is refused until it finds no step
// under way; then it finishes the run (writing the result file), and the
// steps that meet it under way are skipped as overlapping.
TEST(OverlappingCalls, TerminateRefusedWhileAStepRuns) {
  test::ScopedTempDir dir;
  int refused = 0;
  // A terminate may find the stepper between two steps at once: a few runs.
  for (int attempt = 0; attempt < 50 && refused == 0; ++attempt) {
    // A new run also clears the steps a terminate before refused.
    ASSERT_EQ(gt_sim_initialize(), 0);
    testing::internal::CaptureStderr();
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::atomic<int> bad{0};
    std::thread stepper(StepUntil, std::cref(stop), std::ref(steps), std::ref(bad));
    while (steps.load() < 100) {
    }
    int refusedHere = 0;
    int32_t s = 1;
    while (s == 1 && refusedHere < 1'000'000) {
      s = gt_sim_terminate();
      refusedHere += s == 1;
    }
    stop = true;
    stepper.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(LinesStarting(err, std::string("gt_sim_terminate") + kBusy), refusedHere) << err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "KIVRA_Battery.mat"));
    refused += refusedHere;
  }
  ASSERT_EQ(gt_sim_initialize(), 0);
  EXPECT_EQ(gt_sim_terminate(), 0);
  if (refused == 0) GTEST_SKIP() << "no terminate met a step (a single core?)";
}

// Initialize, terminate and the parameter exports on three threads: each
// lifecycle call runs alone or is refused, and the parameter calls keep
// their answers (this model has none).
TEST(OverlappingCalls, LifecycleAndParameterCallsOnThreeThreads) {
  test::ScopedTempDir dir;
  ASSERT_EQ(gt_sim_initialize(), 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::atomic<int> ready{0};
  std::atomic<int> done{0};
  std::atomic<int> refused{0};
  std::atomic<int> bad{0};
  // Until a few hundred calls were refused, or 20000 calls each.
  auto lifecycle = [&](int32_t (*call)()) {
    ready.fetch_add(1);
    while (ready.load() < 3) {
    }
    for (int k = 0; k < 20000 && refused.load() < 200; ++k) {
      const int32_t s = call();
      if (s == 1) refused.fetch_add(1);
      if (s != 0 && s != 1) bad.fetch_add(1);
    }
    done.fetch_add(1);
  };
  std::thread starter(lifecycle, &gt_sim_initialize);
  std::thread finisher(lifecycle, &gt_sim_terminate);
  ready.fetch_add(1);
  while (ready.load() < 3) {
  }
  while (done.load() < 2) {
    int32_t count = -1;
    double value = 0.0;
    const uint32_t index = 0;
    if (gt_sim_getnumparams(&count) != 0 || count != 0) bad.fetch_add(1);
    if (gt_sim_getparamnamval(nullptr, &value, &index) != 1) bad.fetch_add(1);
    if (gt_sim_tuneparam("x", &value, 1) != 1) bad.fetch_add(1);
  }
  starter.join();
  finisher.join();
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(LinesStarting(err, std::string("gt_sim_initialize") + kBusy) +
                LinesStarting(err, std::string("gt_sim_terminate") + kBusy),
            refused.load());
  EXPECT_EQ(gt_sim_terminate(), 0);
  if (refused.load() == 0) GTEST_SKIP() << "the calls never met (a single core?)";
}

}  // namespace
}  // namespace kivra::internal