// Two threads calling gt_sim_advance at once: the call that finds a step under
// way touches no buffer and returns 1, every later step is skipped, and
// terminate reports the overrun. Built with ThreadSanitizer too (make tsan).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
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

}  // namespace
}  // namespace kivra::internal