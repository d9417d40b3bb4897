// Instances are independent: concurrent runs on many threads, and runs
// interleaved on one thread, give exactly the results of runs made alone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "api/cycles.h"
#include "kivra/kivra.hpp"

namespace kivra::internal {
namespace {

// Each run is compared byte for byte with the same profile run alone in a single batch. One test
// gives every thread its own instance and result slot; the other alternates two instances step by
// step on one thread. Since the reference is a batch, the comparisons also require single steps to
// match batch steps.
constexpr int kThreads = 16;
constexpr int64_t kSteps = 3000;

// A different scale for each k makes leaked data visible: k = 0 discharges at 10 A, k = 6 at 40 A,
// k = 15 at 85 A.
test::InputRows RowsFor(int k) { return test::DynamicProfile(kSteps, 0.25 + 0.125 * k); }

std::vector<double> RunAlone(const test::InputRows& rows) {
  Pack pack;
  return pack.StepBatch(rows);
}

TEST(ApiThreads, ConcurrentInstancesGiveTheSequentialResults) {
  std::vector<std::vector<double>> expected;
  for (int k = 0; k < kThreads; ++k) expected.push_back(RunAlone(RowsFor(k)));

  // Sized before the threads start: each writes only its own element and nothing reallocates, so
  // no lock is needed.
  std::vector<std::vector<double>> got(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([k, &got] {
      const test::InputRows rows = RowsFor(k);
      Pack pack;
      // Steps one at a time and in batches, so both paths run concurrently.
      std::vector<double> out(static_cast<size_t>(kSteps) * 13);
      for (int64_t s = 0; s < kSteps / 2; ++s) {
        kivra_set_inputs(pack.handle(), &rows[static_cast<size_t>(s) * 14], 14);
        kivra_step(pack.handle(), &out[static_cast<size_t>(s) * 13]);
      }
      // Continues the same instance at row 1500, writing behind the outputs of the single steps.
      kivra_step_batch(pack.handle(), &rows[static_cast<size_t>(kSteps / 2) * 14],
                       &out[static_cast<size_t>(kSteps / 2) * 13], kSteps - kSteps / 2, nullptr);
      pack.Finish();
      got[static_cast<size_t>(k)] = std::move(out);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    // Guards the memcmp, which takes its length from got alone.
    ASSERT_EQ(got[k].size(), expected[k].size());
    EXPECT_EQ(std::memcmp(got[k].data(), expected[k].data(), got[k].size() * sizeof(double)), 0)
        << "thread " << k;
  }
}

TEST(ApiThreads, InterleavedInstancesDoNotInfluenceEachOther) {
  const test::InputRows rowsA = RowsFor(1);
  const test::InputRows rowsB = RowsFor(6);
  const std::vector<double> aloneA = RunAlone(rowsA);
  const std::vector<double> aloneB = RunAlone(rowsB);
  Pack a;
  Pack b;
  std::vector<double> outA(aloneA.size());
  std::vector<double> outB(aloneB.size());
  for (size_t s = 0; s < static_cast<size_t>(kSteps); ++s) {
    // Both inputs are set before either instance steps, and b steps first, so shared input storage
    // would make a run on b's row.
    ASSERT_EQ(kivra_set_inputs(a.handle(), &rowsA[s * 14], 14), KIVRA_OK);
    ASSERT_EQ(kivra_set_inputs(b.handle(), &rowsB[s * 14], 14), KIVRA_OK);
    ASSERT_EQ(kivra_step(b.handle(), &outB[s * 13]), KIVRA_OK);
    ASSERT_EQ(kivra_step(a.handle(), &outA[s * 13]), KIVRA_OK);
  }
  EXPECT_EQ(std::memcmp(outA.data(), aloneA.data(), outA.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(outB.data(), aloneB.data(), outB.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace kivra::internal
